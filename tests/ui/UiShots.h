#pragma once

// Pictures of components without a display: rendered with
// createComponentSnapshot and written as PNG files into the build's "ui-shots"
// folder, to be looked at.

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel::test
{
/** The folder the pictures go to. */
inline juce::File shotsFolder()
{
    juce::File folder (VARO_UI_SHOTS_DIR);
    folder.createDirectory();
    return folder;
}

/** Renders the component (with its children) and writes it as <name>.png. */
inline juce::Image shoot (juce::Component& component, juce::String const& name)
{
    auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    auto file = shotsFolder().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
    return image;
}

/** Whether two pictures are the same size with the same pixels. */
inline bool sameImages (juce::Image const& a, juce::Image const& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (auto y = 0; y < a.getHeight(); ++y)
        for (auto x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

} // namespace varo::moravel::test
