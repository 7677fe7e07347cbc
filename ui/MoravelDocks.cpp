// The three docks over the page area: RANDOM (roll parts of the mix), RESET
// (put parts of the rig back to their start) and HISTORY (the undo history).
// What each is built from, how they open and close (one at a time, RANDOM and
// RESET keeping their state in the settings), and the callbacks behind their
// keys. A dock asks to close through a message posted to the queue, so it is
// never destroyed inside its own key or button handler.

#include "engine/MoravelEngine.h"
#include "ui/MoravelMain.h"
#include "ui/panels/HistoryPanel.h"
#include "ui/panels/RandomDock.h"

namespace varo::moravel
{
namespace
{
    using Dock = ui::RandomDock;

    constexpr char const* kRandomKey = "random";
    constexpr char const* kResetKey = "reset";

    std::unique_ptr<Dock> makeRandomDock()
    {
        return std::make_unique<Dock> (
            std::vector<Dock::Chip> {
                { "LEVELS", "every field's LEVEL (never its ON / OFF)" },
                { "SENDS", "the AMOUNT of every gate that isn't the main out" },
                { "ROUTES",
                  "opens and closes the side channels (sends, chains to outputs); the water to the main out always keeps running" },
            },
            std::vector<Dock::Quick> {
                { "THE WATER", { "SENDS", "ROUTES" } },
                { "THE FIELDS", { "LEVELS" } },
                { "ALL", { "LEVELS", "SENDS", "ROUTES" } },
            },
            juce::StringArray { "SENDS" }, Dock::Words {});
    }

    std::unique_ptr<Dock> makeResetDock()
    {
        Dock::Words words;
        words.title = "RESET";
        words.action = "RESET";
        words.close = "CANCEL";
        words.actionTip = "RESET (RETURN): what is ticked goes back to the start, as one undo step";
        words.closeTip = "CANCEL (ESC): nothing changes. The RESET key opens it again";
        words.hint = "THE MIDI MAP, PORTS, SKIN AND SIZE STAY. UNDO TAKES IT BACK.";
        words.showAmount = false;

        return std::make_unique<Dock> (
            std::vector<Dock::Chip> {
                { "LEVELS", "every field back to 0 dB, and ON (THE FIELDS)" },
                { "GATES", "every gate OPEN, at full (a send at half)" },
                { "WIRING",
                  "every gate filled in, then every product straight to the main out; the first instrument on the keys (BACK TO THE BANKS)" },
                { "CLOCK", "TEMPO 120, the rig's own clock, no clock to any MIDI OUT" },
                { "FIELDS", "every product taken off the rig (UNDO brings them back with their sound)" },
            },
            std::vector<Dock::Quick> {
                { "SOUND ONLY", { "LEVELS", "GATES" } },
                { "ALL BUT THE FIELDS", { "LEVELS", "GATES", "WIRING", "CLOCK" } },
                { "EVERYTHING", { "LEVELS", "GATES", "WIRING", "CLOCK", "FIELDS" } },
            },
            juce::StringArray { "LEVELS", "GATES" }, std::move (words));
    }

    /** The close callback of a dock: posted, and on the next message closing
        that dock through its toggle, when the main component and the dock are
        both still there. */
    template <typename Panel>
    std::function<void()> closeLater (MainComponent& main, std::unique_ptr<Panel> MainComponent::*dock,
                                      void (MainComponent::*toggle)())
    {
        return [safe = juce::Component::SafePointer<MainComponent> (&main), dock, toggle] {
            juce::MessageManager::callAsync ([safe, dock, toggle] {
                if (auto* owner = safe.getComponent(); owner != nullptr && (owner->*dock) != nullptr)
                    (owner->*toggle)();
            });
        };
    }

    /** Before a dock opens: the other open docks close through their own
        toggles (so that they store their state), in the order RANDOM, RESET,
        HISTORY, and the thanks page goes. */
    void makeRoomFor (MainComponent& main, void (MainComponent::*opening)())
    {
        if (opening != &MainComponent::toggleRandom && main.randomDock != nullptr)
            main.toggleRandom();
        if (opening != &MainComponent::toggleReset && main.resetDock != nullptr)
            main.toggleReset();
        if (opening != &MainComponent::toggleHistory && main.historyPanel != nullptr)
            main.toggleHistory();
        if (main.thanksPage.isVisible() && main.thanksPage.onClose)
            main.thanksPage.onClose();
    }

    /** Puts an open dock on top of the surface, lights its key and gives it
        the keyboard focus. */
    void show (MainComponent& main, juce::Component& dock, juce::Button& key)
    {
        main.content.addAndMakeVisible (dock);
        key.setToggleState (true, juce::dontSendNotification);
        main.layoutContent();
        if (dock.isShowing())
            dock.grabKeyboardFocus();
    }

    /** Empties a dock's member, then destroys the dock; its key goes off and
        the main component takes the focus back. */
    template <typename Panel>
    void dismiss (MainComponent& main, std::unique_ptr<Panel>& dock, juce::Button& key)
    {
        auto gone = std::move (dock);
        gone.reset();
        key.setToggleState (false, juce::dontSendNotification);
        if (main.isShowing())
            main.grabKeyboardFocus();
    }

    /** Opens a RANDOM or RESET dock with the state kept under its settings
        key, when there is a settings file. */
    void restore (MainComponent& main, char const* settingsKey, Dock& dock)
    {
        if (main.hooks.settings != nullptr)
            dock.setState (main.hooks.settings->getValue (settingsKey));
    }

    /** Closes a RANDOM or RESET dock, keeping its state under its settings key
        when there is a settings file. */
    void closePanel (MainComponent& main, std::unique_ptr<Dock>& dock, juce::Button& key, char const* settingsKey)
    {
        if (auto* settings = main.hooks.settings)
        {
            settings->setValue (settingsKey, dock->getState());
            settings->saveIfNeeded();
        }
        dismiss (main, dock, key);
    }

    void tell (Dock* dock, juce::String const& note)
    {
        if (dock == nullptr)
            return;
        dock->note = note;
        dock->repaint();
    }
} // namespace

void MainComponent::toggleRandom()
{
    if (randomDock != nullptr)
        return closePanel (*this, randomDock, randomKey, kRandomKey);

    makeRoomFor (*this, &MainComponent::toggleRandom);
    randomDock = makeRandomDock();
    restore (*this, kRandomKey, *randomDock);
    randomDock->onRoll = [this] (juce::StringArray const& keys, float amount) {
        engine.roll (keys, amount);
        tell (randomDock.get(), "ROLLED  " + keys.joinIntoString (" ")
                                    + "  (NEVER TEMPO, THE PORTS, THE MAIN OUT, OR INSIDE A PRODUCT)");
    };
    randomDock->onOriginal = [this] { engine.toggleOriginal(); };
    randomDock->onClose = closeLater (*this, &MainComponent::randomDock, &MainComponent::toggleRandom);
    show (*this, *randomDock, randomKey);
}

void MainComponent::toggleReset()
{
    if (resetDock != nullptr)
        return closePanel (*this, resetDock, resetKey, kResetKey);

    makeRoomFor (*this, &MainComponent::toggleReset);
    resetDock = makeResetDock();
    restore (*this, kResetKey, *resetDock);
    resetDock->onRoll = [this] (juce::StringArray const& keys, float) {
        engine.reset (keys);
        tell (resetDock.get(), "RESET  " + keys.joinIntoString (" ") + "  (UNDO TAKES IT BACK)");
    };
    resetDock->onClose = closeLater (*this, &MainComponent::resetDock, &MainComponent::toggleReset);
    show (*this, *resetDock, resetKey);
}

void MainComponent::toggleHistory()
{
    if (historyPanel != nullptr)
        return dismiss (*this, historyPanel, historyKey);

    makeRoomFor (*this, &MainComponent::toggleHistory);
    historyPanel = std::make_unique<ui::HistoryPanel> (engine.undo);
    historyPanel->onClose = closeLater (*this, &MainComponent::historyPanel, &MainComponent::toggleHistory);
    historyPanel->onReport = [this] (juce::String const& text) { say (text); };
    show (*this, *historyPanel, historyKey);
}

} // namespace varo::moravel
