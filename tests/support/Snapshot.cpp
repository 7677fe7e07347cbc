#include "support/Snapshot.h"

namespace varo::moravel::test
{
SkinScope::SkinScope (Skin skin) : previous (currentSkin())
{
    currentSkin() = skin;
    lookAndFeel = std::make_unique<LookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
}

SkinScope::~SkinScope()
{
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
    currentSkin() = previous;
}

Canvas::Canvas (int width, int height, std::function<void (juce::Graphics&)> p) : painter (std::move (p))
{
    setSize (width, height);
}

void Canvas::paint (juce::Graphics& g)
{
    if (painter)
        painter (g);
}

juce::File snapshotFolder()
{
    juce::File const folder (VARO_SNAPSHOT_DIR);
    folder.createDirectory();
    return folder;
}

juce::Image snapshot (juce::Component& component, juce::String const& name, float scale)
{
    auto const image = component.createComponentSnapshot (component.getLocalBounds(), true, scale);
    auto const file = snapshotFolder().getChildFile (name + ".png");
    file.deleteFile();
    if (auto stream = file.createOutputStream())
        juce::PNGImageFormat().writeImageToStream (image, *stream);
    return image;
}

juce::String skinName (Skin skin)
{
    return skin == Skin::moravel ? "moravel" : "varo";
}

} // namespace varo::moravel::test
