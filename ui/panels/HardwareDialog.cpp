/*
 * Turns a box's stored settings into preselected lists and texts, shows them in an alert window,
 * and turns the answer into one engine call. A uid that names a valid field means editing, any
 * other means adding; that choice is made once at opening and carried through to `apply`. The
 * lists come back from the window as bare indices, so the order in which the choice functions add
 * items is what `readAnswer` relies on to recover port, channel and pair.
 */
#include "ui/panels/HardwareDialog.h"

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "ui/MoravelMenusDesktop.h"

namespace varo::moravel::ui
{
namespace hardware
{
    namespace
    {
        juce::String const kAudioOnly { "(NO MIDI: AUDIO ONLY)" };
        juce::String const kNotConnected { "  (NOT CONNECTED)" };
        // Highest pair a stored value may ask for. The interface's own pairs are not held to it:
        // 40 inputs still list 20 pairs.
        constexpr int kPairs = 16;
        constexpr double kLatest = 250.0;

        juce::String pairText (int p)
        {
            return "INPUTS " + juce::String (2 * p - 1) + "-" + juce::String (2 * p);
        }
    } // namespace

    PortChoice portChoice (juce::StringArray const& outputs, bool editing, juce::String const& stored)
    {
        PortChoice c;
        // `items` and `ports` grow together, so one index serves both. Index 0 is the audio-only
        // entry with an empty port.
        c.items.add (kAudioOnly);
        c.ports.add ({});
        for (auto const& name : outputs)
        {
            c.items.add (name);
            c.ports.add (name);
        }

        if (! editing)
        {
            // A new box starts on the first real port, or on audio only when there is none.
            c.selected = outputs.isEmpty() ? 0 : 1;
            return c;
        }
        if (stored.isEmpty())
        {
            c.selected = 0;
            return c;
        }
        // Gives -1 for an absent port. Index 0 cannot match, because `stored` is not empty here.
        c.selected = c.ports.indexOf (stored);
        if (c.selected < 1)
        {
            // Unplugged for now: kept unless the user picks another port.
            c.items.add (stored + kNotConnected);
            // The bare name, without the mark, so that KEEP hands the engine the same port again.
            c.ports.add (stored);
            c.selected = c.items.size() - 1;
        }
        return c;
    }

    Choice channelChoice (bool editing, int stored)
    {
        Choice c;
        c.items.add ("AS IT COMES");
        for (int n = 1; n <= 16; ++n)
            c.items.add ("CHANNEL " + juce::String (n));
        // The index is the channel number itself, 0 being AS IT COMES. A stored 20 gives -1, which
        // `readAnswer` later turns into 0 unless the user picks a channel.
        c.selected = ! editing ? 0 : (stored >= 0 && stored <= 16 ? stored : -1);
        return c;
    }

    Choice pairChoice (int inputChannels, bool editing, int stored)
    {
        // An odd last input is left out: 5 inputs make 2 pairs. With 4 inputs and a stored pair 5,
        // `present` is 2 and `wanted` 5, so five items are listed, 3 to 5 are marked, and index 4
        // is selected.
        auto const present = juce::jmax (inputChannels / 2, 1);
        auto const wanted = editing ? juce::jlimit (1, kPairs, stored) : 1;

        Choice c;
        for (int p = 1; p <= juce::jmax (present, wanted); ++p)
            c.items.add (pairText (p) + (p > present ? kNotConnected : juce::String()));
        c.selected = wanted - 1;
        return c;
    }

    juce::String lateText (bool editing, double stored)
    {
        return editing ? juce::String (stored, 1) : juce::String ("0");
    }

    double readLate (juce::String const& text)
    {
        // The number at the start counts, so "12 ms" reads as 12, while 400 becomes 250 and -5
        // becomes 0.
        return juce::jlimit (0.0, kLatest, text.trim().getDoubleValue());
    }

    Answer readAnswer (juce::String const& name, juce::StringArray const& ports, int port, int channel, int pair,
                       juce::String const& late)
    {
        Answer a;
        a.name = name.trim().toUpperCase();
        // Index 0, no selection (-1) and an index past the end all come out as an empty port.
        a.port = port >= 1 && port < ports.size() ? ports[port] : juce::String();
        a.channel = juce::jmax (0, channel);
        // List indices start at 0 and pairs at 1: index 2 is pair 3, and no selection becomes pair
        // 1.
        a.pair = juce::jmax (0, pair) + 1;
        a.late = readLate (late);
        return a;
    }

    void apply (Engine& engine, juce::String const& uid, bool adding, Answer answer,
                std::function<void (juce::String const&)> const& say)
    {
        if (! adding)
        {
            engine.setHardware (uid, answer.name, answer.port, answer.channel, answer.pair, answer.late);
            return;
        }
        // The default name is for new boxes; an edit passes an empty name on as it is.
        if (answer.name.isEmpty())
            answer.name = "MY SYNTH";
        engine.addHardware (answer.name, answer.port, answer.channel, answer.pair, answer.late);
        if (say)
            say ("HARDWARE  |  " + answer.name
                 + "  |  DIG MIDI INTO IT FROM A KEYBOARD, UVRA OR A SEQUENCER; ITS SOUND COMES BACK ON "
                 + pairText (answer.pair));
    }
} // namespace hardware

//==============================================================================
void showHardwareDialog (Engine& engine, juce::String const& uid, std::function<void (juce::String const&)> say)
{
    auto const box = engine.field (uid);
    auto const editing = box.isValid();

    // For a new box the values read from `box` don't matter: each of these functions ignores its
    // stored argument when not editing.
    auto const ports = hardware::portChoice (engine.ports.outputs(), editing, rig::getString (box, rig::hwPort));
    auto const channels = hardware::channelChoice (editing, rig::getInt (box, rig::hwChannel, 0));
    auto const pairs = hardware::pairChoice (engine.getTotalNumInputChannels(), editing, rig::getInt (box, rig::hwPair, 1));

    // Not deleted here: the last argument of `enterModalState` makes the window delete itself when
    // dismissed.
    auto* dialog = new juce::AlertWindow (
        editing ? "BOX SETTINGS" : "A BOX ON YOUR DESK",
        "Its MIDI goes out to a port; its sound comes back on your interface's inputs, onto the rig like a VARO product.",
        juce::MessageBoxIconType::NoIcon);

    dialog->addTextEditor ("name", editing ? rig::getString (box, rig::product) : juce::String ("MY SYNTH"), "NAME");
    auto const addList = [dialog] (juce::String const& name, hardware::Choice const& choice, juce::String const& label)
    {
        dialog->addComboBox (name, choice.items, label);
        dialog->getComboBoxComponent (name)->setSelectedItemIndex (choice.selected, juce::dontSendNotification);
    };
    addList ("port", ports, "MIDI OUT");
    addList ("channel", channels, "CHANNEL");
    addList ("pair", pairs, "ITS AUDIO IN");
    dialog->addTextEditor ("late", hardware::lateText (editing, rig::getDouble (box, rig::late, 0.0)),
                           "LATE (ms): how late its sound comes back");
    dialog->addButton (editing ? "KEEP" : "ADD IT", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("CANCEL", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    desktop::typeFirstInto (*dialog, "name");

    // Returns at once and the callback runs later, so uid, `say` and the port list are held by
    // value. The list must be the one shown: a fresh one could put another port at the chosen
    // index. The engine is held by reference and has to outlive the dialog.
    dialog->enterModalState (
        true,
        juce::ModalCallbackFunction::create (
            [&engine, uid, adding = ! editing, window = juce::Component::SafePointer<juce::AlertWindow> (dialog),
             say = std::move (say), kept = ports.ports] (int result)
            {
                // Runs before the window is deleted.
                if (result != 1 || window == nullptr)
                    return;
                auto const index = [&window] (char const* name)
                { return window->getComboBoxComponent (name)->getSelectedItemIndex(); };
                hardware::apply (engine, uid, adding,
                                 hardware::readAnswer (window->getTextEditorContents ("name"), kept, index ("port"),
                                                       index ("channel"), index ("pair"),
                                                       window->getTextEditorContents ("late")),
                                 say);
            }),
        true);
}

} // namespace varo::moravel::ui
