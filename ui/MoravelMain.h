#pragma once

// The main window's content and the skin.
//
// The main component keeps the hooks the application hands it for its whole
// life, shows the status line, paints the skin's background and scales its
// design surface of 1180 x 720 into whatever size the window has. Until the
// pages exist, the surface lists the rig's fields, each opening its product
// window through the openProduct hook.

#include <functional>
#include <memory>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/MoravelLook.h"

namespace varo::moravel
{
class Engine;

class MainComponent final : public juce::Component,
                            public juce::Timer,
                            public juce::ValueTree::Listener
{
public:
    /** What the application hands the main component. A function may be empty
        and a pointer null; each is used only when set. */
    struct Hooks
    {
        std::function<void (juce::String const& uid)> openProduct;
        std::function<void (float scale)> setScale;
        std::function<void()> rescan;
        std::function<juce::String (juce::File const& folder, int stemBars, juce::File& written)> exportAbleton;
        juce::AudioDeviceManager* deviceManager = nullptr;
        juce::PropertiesFile* settings = nullptr;
    };

    /** The design size in which everything is laid out. */
    static constexpr int kWidth = 1180;
    static constexpr int kHeight = 720;

    /** How long a status text stays, in ms. */
    static constexpr juce::uint32 kStatusMs = 6000;

    /** Reads the skin from the settings, installs the status line as the
        engine's status callback, sizes itself to the design size and starts
        its 66 ms timer. */
    MainComponent (Engine& engine, Hooks hooks);

    /** Clears the engine's status callback first. */
    ~MainComponent() override;

    /** Replaces the status line's text and stamps it with the millisecond
        counter; the timer clears it 6 s later unless a MIDI learn waits. */
    void say (juce::String const& text);

    /** Loads a rig file into the engine (one undo step) and reports on the
        status line. */
    void openRigFile (juce::File const& file);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, juce::Identifier const& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    /** The design surface, scaled into the main component. */
    class Content final : public juce::Component
    {
    public:
        explicit Content (MainComponent& owner) : owner (owner) {}
        void paint (juce::Graphics& g) override;
        void resized() override;

        MainComponent& owner;
    };

    Engine& engine;
    Hooks hooks;
    Content content { *this };

    juce::String statusText;
    juce::uint32 statusTime = 0;

    /** The status strip of the design surface, and the line inside it. */
    static juce::Rectangle<int> statusStrip() { return { 0, 44, kWidth, 22 }; }
    static juce::Rectangle<int> statusLine() { return { 200, 49, 780, 13 }; }

    /** The field list's buttons, one per field in rig order. */
    juce::OwnedArray<juce::TextButton> fieldButtons;

private:
    void rebuildFields();
    void layoutContent();

    bool fieldsDirty = true;

    JUCE_DECLARE_NON_COPYABLE (MainComponent)
};

} // namespace varo::moravel
