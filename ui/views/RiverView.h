#pragma once

// THE RIVER: where the water comes from and where it goes. Four panels side
// by side: 01 THE INTERFACE (the audio device chooser), 02 MIDI IN (a row of
// ON and FOLLOW per input, the clock line, THE RIG'S OWN CLOCK), 03 MIDI OUT
// (a row of ON, CLOCK and LATE per output, and LOOKAHEAD) and 04 THE PRODUCTS
// (the installed products and the key that looks for them again).
//
// Every control calls an engine operation; the rig change marks the page
// dirty and its 500 ms timer rebuilds it, as it does when the port hub's
// names change. No rebuild happens while a key or slider of the page has the
// mouse down: it waits, dirty, until the button comes up, so that a held
// slider is never destroyed or set under the user's hand.

#include <functional>
#include <memory>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/views/RiverDevices.h"

namespace varo::moravel
{
class Engine;
}

namespace varo::moravel::ui
{
class RiverView : public juce::Component, public juce::Timer, public juce::ValueTree::Listener
{
public:
    using Say = std::function<void (juce::String const&)>;

    /** A key with a lamp; a click toggles it until the next rebuild shows the rig. */
    class Key final : public juce::ToggleButton
    {
    public:
        Key (juce::String const& text, juce::Colour led);
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

        juce::Colour const led;
    };

    /** A slider that tells whether a mouse drag or a typed value holds it. */
    class Slider final : public juce::Slider
    {
    public:
        Slider();
        bool held = false;
        std::function<void()> onRelease;
    };

    /** One MIDI port's controls. */
    struct Row
    {
        juce::String port;
        std::unique_ptr<Key> on;
        std::unique_ptr<Key> mode;     // FOLLOW on an input, CLOCK on an output
        std::unique_ptr<Slider> late;  // outputs only
        juce::Rectangle<int> bounds;   // where the port name is painted
    };

    /** Builds the chooser when a device manager is given, the single keys and
        LOOKAHEAD; listens to the rig, rebuilds and starts its timer. */
    RiverView (Engine& engine, juce::AudioDeviceManager* deviceManager, Say say, std::function<void()> rescan);
    ~RiverView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, juce::Identifier const& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    /** Makes the rows anew from the rig and the port hub, lays out and
        repaints; while a control is held it only leaves the page dirty. */
    void rebuild();

    /** Whether a key or slider of the page has the mouse down (or a typed
        value in hand). */
    bool controlHeld() const;

    /** The clock line's text. */
    juce::String clockText() const;

    /** THE INTERFACE: the types the chooser offers and the line about the
        device, anew when they changed (the timer calls it). */
    void refreshInterface();

    Engine& engine;
    juce::AudioDeviceManager* deviceManager;
    Say say;
    std::function<void()> rescan;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> selector;
    std::vector<std::unique_ptr<Row>> inputs;
    std::vector<std::unique_ptr<Row>> outputs;
    juce::TextButton ownClock { "THE RIG'S OWN CLOCK" };
    juce::TextButton lookAgain { "LOOK FOR VARO PRODUCTS AGAIN" };
    Slider lookahead;
    juce::StringArray seenInputs, seenOutputs;
    juce::String deviceNote;                    // shown above the chooser; empty while a device plays
    std::vector<riverDevices::Offer> offered;   // what the chooser's type box holds
    juce::Rectangle<int> interfacePanel, inPanel, outPanel, productsPanel;
    bool dirty = false;

    /** How many times rebuild ran. */
    int rebuilds = 0;

private:
    /** A row of that port with its ON key, which switches the port. */
    std::unique_ptr<Row> makeRow (juce::String const& direction, juce::String const& name, juce::String const& onTip);
    std::unique_ptr<Row> makeInput (juce::String const& name);
    std::unique_ptr<Row> makeOutput (juce::String const& name);

    JUCE_DECLARE_NON_COPYABLE (RiverView)
};

} // namespace varo::moravel::ui
