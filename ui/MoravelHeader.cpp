#include "ui/MoravelHeader.h"

#include <cmath>

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "ui/MoravelMain.h"
#include "ui/MoravelMainLayout.h"
#include "ui/MoravelPacing.h"
#include "ui/panels/HistoryPanel.h"
#include "ui/panels/RandomDock.h"

namespace varo::moravel
{
namespace header
{
    juce::String recordedBars (double tempo, int64_t samples, double sampleRate)
    {
        auto const seconds = (double) samples / juce::jmax (sampleRate, 1.0);
        return juce::String (tempo * seconds / 60.0 * 0.25, 1);
    }

    juce::String recText (int takeState, double tempo, int64_t samples, double sampleRate)
    {
        return takeState == TakeState::recording || takeState == TakeState::ending ? recordedBars (tempo, samples, sampleRate) : juce::String ("REC");
    }

    bool recLit (int takeState, juce::uint32 millis)
    {
        if (takeState == TakeState::recording)
            return true;
        return (takeState == TakeState::armed || takeState == TakeState::ending) && (millis / 400) % 2 == 0;
    }

    juce::String takeLine (juce::String const& shown, juce::String const& standing, int takeState, bool started)
    {
        juce::String const recording { "REC  |  RECORDING  |  PRESS REC AGAIN: THE TAKE ENDS ON THE NEXT BAR LINE" };
        auto const armed = shown.startsWith ("REC  |  ARMED  |  ");
        // The armed line may have gone by the time PLAY is pressed: the take's
        // start is still said, over nothing but the line that always stands.
        auto const idle = shown.isEmpty() || shown == standing;
        if (takeState == TakeState::recording && (armed || (started && idle)))
            return recording;
        if (takeState == TakeState::ending && (armed || shown == recording))
            return "REC  |  ENDS ON THE NEXT BAR LINE";
        return shown;
    }

    juce::String barText (double beat)
    {
        return "BAR " + juce::String ((int64_t) std::floor (beat / 4.0) + 1) + "."
               + juce::String ((int) std::floor (std::fmod (beat, 4.0)) + 1);
    }

    bool statusExpired (juce::String const& text, juce::uint32 since, juce::uint32 now, bool learning)
    {
        return text.isNotEmpty() && (juce::uint32) (now - since) > MainComponent::kStatusMs && ! learning;
    }

    juce::String rigText (juce::String const& rigName)
    {
        return "RIG:  " + rigName.toUpperCase();
    }

    juce::String tempoTip (juce::String const& follow)
    {
        if (follow.isNotEmpty())
            return "TEMPO: following " + follow + "'s clock (THE RIVER > THE RIG'S OWN CLOCK takes it back)";
        return "TEMPO for the whole rig: every product's SYNC, QUELMAR TIDE and sequencers follow it. Drag up / down "
               "(SHIFT: fine), the wheel; double-click: 120; right-click: MIDI LEARN";
    }

    juce::String midiTip (bool learning)
    {
        return learning ? "MIDI LEARN IS WAITING: click (or ESC) to cancel"
                        : "MIDI: MIDI LEARN for the rig, and what is learned";
    }

    KeyAction keyAction (juce::KeyPress const& press)
    {
        using juce::ModifierKeys;
        auto const mods = press.getModifiers();
        auto const held = mods.getRawFlags()
                          & (ModifierKeys::shiftModifier | ModifierKeys::ctrlModifier | ModifierKeys::altModifier
                             | ModifierKeys::commandModifier);
        auto const exactlyCmd = held == ModifierKeys::commandModifier;
        auto const exactlyCmdShift = held == (ModifierKeys::commandModifier | ModifierKeys::shiftModifier);
        auto const code = press.getKeyCode();
        auto const letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code);

        if (exactlyCmd && letter == 'Z')
            return { Key::undo };
        if (exactlyCmdShift && letter == 'Z')
            return { Key::redo };
        if (exactlyCmd && letter == 'Y')
            return { Key::redo };
        if (exactlyCmd && letter == 'S')
            return { Key::save };
        if (exactlyCmdShift && letter == 'S')
            return { Key::saveAs };
        if (exactlyCmd && letter == 'O')
            return { Key::rigMenu };
        if (code == juce::KeyPress::spaceKey && held == 0)
            return { Key::playFromStart };
        if (mods.isCommandDown() && code >= '1' && code <= '4')
            return { Key::page, code - '1' };
        if (code == juce::KeyPress::escapeKey && held == 0)
            return { Key::escape };
        return {};
    }

    bool actsOnRepeat (Key key)
    {
        return key != Key::playFromStart;
    }
} // namespace header

//==============================================================================

void MainComponent::say (juce::String const& text)
{
    statusText = text;
    statusTime = millis();
    content.repaint (layout::statusStrip());
}

void MainComponent::refreshHeader()
{
    auto const rigText = header::rigText (engine.rigTree.getProperty (rig::name).toString());
    if (rigButton.getButtonText() != rigText)
        rigButton.setButtonText (rigText);

    if (! tempoField.dragging)
    {
        // The tempo the rig plays at: a missing, unreadable or odd one ("nan") shows as 120.
        tempoField.value = rig::tempoOf (engine.rigTree);
        tempoField.repaint();
    }

    auto const follow = engine.rigTree.getProperty (rig::follow).toString();
    tempoField.setEnabled (follow.isEmpty());
    tempoField.setTooltip (header::tempoTip (follow));
}

void MainComponent::timerCallback()
{
    // What the engine holds now, read once for the whole tick.
    auto const playing = engine.clock.playing.load();
    auto const takeState = engine.takeState.load();
    auto const now = millis();

    // REC: lit or blinking, its colours and its text.
    recButton.setToggleState (header::recLit (takeState, now), juce::dontSendNotification);
    auto const hot = juce::Colour (getPalette (currentSkin()).hot);
    recButton.setColour (juce::TextButton::buttonOnColourId, hot);
    // Armed or ending, REC keeps the hot colour in its text and edge between
    // its lit blinks, so that it never looks idle.
    if (takeState == TakeState::idle)
        recButton.removeColour (juce::TextButton::textColourOffId);
    else
        recButton.setColour (juce::TextButton::textColourOffId, hot);
    auto const recText =
        header::recText (takeState, engine.clock.tempoNow.load(), engine.takeSamples.load(), engine.sampleRate);
    if (recButton.getButtonText() != recText)
        recButton.setButtonText (recText);

    // PLAY.
    if (playButton.getToggleState() != playing)
    {
        playButton.setToggleState (playing, juce::dontSendNotification);
        juce::String const playText (playing ? "STOP" : "PLAY");
        if (playButton.getButtonText() != playText)
            playButton.setButtonText (playText);
    }

    // The status line, and the text it comes back to.
    auto const stays = standing ? standing() : juce::String();

    // Once the take has started it no longer says armed.
    auto const started = takeState == TakeState::recording && lastTakeState != TakeState::recording;
    lastTakeState = takeState;
    if (auto const line = header::takeLine (statusText, stays, takeState, started); line != statusText)
        say (line);

    if (statusText != stays
        && (statusText.isEmpty() || header::statusExpired (statusText, statusTime, now, engine.learnTarget.isNotEmpty())))
    {
        statusText = stays;
        statusTime = now;
        content.repaint (layout::statusStrip());
    }

    // UNDO and REDO.
    undoKey.setEnabled (engine.undo.canUndo());
    redoKey.setEnabled (engine.undo.canRedo());

    // The RANDOM dock's ORIGINAL.
    if (randomDock != nullptr)
        randomDock->setOriginal (engine.randomOriginal.isValid(), engine.showingOriginal);

    // The MIDI key.
    auto const learning = engine.learnTarget.isNotEmpty();
    if (midiKey.getToggleState() != learning)
    {
        midiKey.setToggleState (learning, juce::dontSendNotification);
        midiKey.setTooltip (header::midiTip (learning));
    }

    // The bar position, painted again only when its text, its colour or
    // the followed clock changed.
    auto const shown = header::barText (engine.clock.beatNow.load()) + (playing ? "|playing|" : "|stopped|")
                       + engine.rigTree.getProperty (rig::follow).toString();
    if (shown != shownBar)
    {
        shownBar = shown;
        content.repaint (layout::barArea (recButton.getBounds(), randomKey.getBounds()).getIntersection (content.getLocalBounds()));
    }

    // The tooltips rest with the pointer.
    tooltips.rest (juce::Time::getMillisecondCounter());

    // A key held down that went up where no window of the program heard it.
    heldKeys.letGo();

    // Fast while the transport plays or a take is on (the bar, REC's blink);
    // a key or a click speeds it up again.
    ui::pace (*this, playing || takeState != TakeState::idle ? kTimerMs : ui::kIdleMs);
}

bool MainComponent::keyPressed (juce::KeyPress const& key)
{
    // The framework hands on a key held down as a press at each repeat: it is
    // one when the key has stayed down since a press of it.
    auto const repeat = header::keyAction (key).key != header::Key::none && ! heldKeys.pressed (key.getKeyCode());
    return headerKey (key, repeat);
}

bool MainComponent::headerKey (juce::KeyPress const& key, bool repeat)
{
    // The header as the rig is now, whatever its timer last saw (it runs
    // slowly while idle): a step made a moment ago can be undone at once.
    timerCallback();
    ui::pace (*this, kTimerMs);
    auto const action = header::keyAction (key);
    if (action.key == header::Key::none)
        return false;

    // SPACE acts on its press alone: the keyboard's repeats of it held down
    // are taken and do nothing.
    if (repeat && ! header::actsOnRepeat (action.key))
        return true;

    switch (action.key)
    {
        case header::Key::none:
            return false;
        case header::Key::undo:
            undoKey.triggerClick();
            break;
        case header::Key::redo:
            redoKey.triggerClick();
            break;
        case header::Key::save:
            saveRig (false);
            break;
        case header::Key::saveAs:
            saveRig (true);
            break;
        case header::Key::rigMenu:
            showRigMenu();
            break;
        case header::Key::playFromStart:
            playOrStop (false);
            break;
        case header::Key::page:
            showPage ((Page) action.page);
            break;
        case header::Key::escape:
            escape();
            break;
    }
    return true;
}

bool MainComponent::keyStateChanged (bool isKeyDown)
{
    if (! isKeyDown)
        heldKeys.letGo();
    return false;
}

void MainComponent::playOrStop (bool keepPosition)
{
    ui::pace (*this, kTimerMs);
    engine.playOrStop (keepPosition);
}

void MainComponent::recPressed()
{
    switch (engine.takeState.load())
    {
        case TakeState::idle:
            if (! engine.deviceToRecord())
                break;
            engine.armTake (Engine::takeFolderFor (engine.rigTree.getProperty (rig::name).toString(), wallClock()));
            break;
        case TakeState::armed:
            engine.cancelTake();
            break;
        case TakeState::recording:
            if (! engine.endTakeOnNextBar() && engine.takeState.load() == TakeState::armed)
                engine.cancelTake();
            say ("REC  |  ENDS ON THE NEXT BAR LINE");
            break;
        default:
            break;
    }
}

void MainComponent::undoStep()
{
    engine.undo.undo();
    say ("UNDO  |  " + ui::HistoryPanel::labelOf (engine.undo.getRedoDescription()));
}

void MainComponent::redoStep()
{
    engine.undo.redo();
    say ("REDO  |  " + ui::HistoryPanel::labelOf (engine.undo.getUndoDescription()));
}

void MainComponent::escape()
{
    if (thanksPage.isVisible())
    {
        if (thanksPage.onClose)
            thanksPage.onClose();
        else
            thanksPage.setVisible (false);
    }
    else if (engine.learnTarget.isNotEmpty())
    {
        engine.cancelLearn();
        say ("MIDI LEARN  |  CANCELLED");
    }
    else if (historyPanel != nullptr)
        toggleHistory();
    else if (resetDock != nullptr)
        toggleReset();
    else if (randomDock != nullptr)
        toggleRandom();
}

} // namespace varo::moravel
