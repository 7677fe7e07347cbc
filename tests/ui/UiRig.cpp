#include "ui/UiRig.h"

#include "ui/MoravelLook.h"

namespace
{
    // The page tests need no application object: created before main's
    // initialiser, so that nothing tries to start one.
    struct NoApplication
    {
        NoApplication()
        {
            juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        }
    } const noApplication;
} // namespace

namespace varo::moravel::test
{
void snapshot (juce::Component& component, juce::String const& name)
{
    // The program's look, in the current skin, as the main component gives it.
    static LookAndFeel look;
    look.applyColours();
    component.setLookAndFeel (&look);
    juce::LookAndFeel::setDefaultLookAndFeel (&look);

    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (getPalette (currentSkin()).background));
        g.drawImageAt (component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f), 0, 0);
    }
    juce::File const folder (VARO_SHOTS_DIR);
    folder.createDirectory();
    auto const file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    component.setLookAndFeel (nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

} // namespace varo::moravel::test
