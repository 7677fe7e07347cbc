#include "support/Snapshot.h"

namespace varo::moravel::test
{
namespace
{
    // A test program that takes pictures runs as a stand-alone application
    // without an application object: JUCE then installs its X error handlers,
    // so that a test under a bare X server (Xvfb) is not ended by an X error.
    // This runs before main() makes the test's ScopedJuceInitialiser_GUI.
    [[maybe_unused]] bool const standalone = []
    {
        if (juce::JUCEApplicationBase::createInstance == nullptr)
            juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        return true;
    }();
} // namespace

SkinScope::SkinScope (Skin skin) : previous (currentSkin())
{
    currentSkin() = skin;
    lookAndFeel = std::make_unique<LookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
    // Fonts resolved under an earlier default look stay cached by name: drop them.
    juce::Typeface::clearTypefaceCache();
}

SkinScope::~SkinScope()
{
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
    juce::Typeface::clearTypefaceCache();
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
