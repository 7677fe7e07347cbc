/*
 * Builds the main window's contents and ties them to the engine: a header, four pages of which one
 * shows at a time, a scene bar and a thanks page, all on one surface of fixed design size.
 * Construction goes from the skin to the header and pages, then to the engine's callbacks, and
 * sets the size last, because that triggers the layout. Resizing the window only changes the
 * surface's transform. Edits of the rig tree come back as listener calls that refresh the header
 * and hurry the next timer tick. The destructor unhooks everything while the engine and the
 * look-and-feel still exist.
 */
#include "ui/MoravelMain.h"
#include "ui/MoravelPacing.h"

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "ui/MoravelHeader.h"
#include "ui/MoravelLearnMenus.h"
#include "ui/MoravelMainLayout.h"
#include "ui/panels/HardwareDialog.h"
#include "ui/panels/HistoryPanel.h"
#include "ui/panels/MixerView.h"
#include "ui/panels/RandomDock.h"
#include "ui/panels/SceneBar.h"
#include "ui/views/DitchView.h"
#include "ui/views/GatesView.h"
#include "ui/views/RiverView.h"

namespace varo::moravel
{
namespace
{
    struct Tab
    {
        char const* text;
        char const* tip;
    };

    // The order is tied to Page and to the tab buttons: buildHeader indexes this table by button
    // and turns the same index into a Page on a click. A new page needs its entry at the matching
    // position in all three.
    constexpr Tab kTabs[] {
        { "01  THE DITCH", "THE DITCH: the rig from above. Drag from a spout to dig a gate" },
        { "02  THE GATES", "THE GATES: every gate at once, audio and MIDI" },
        { "03  THE RIVER", "THE RIVER: the audio interface, MIDI ports, clock in and out" },
        { "04  THE MIXER",
          "THE MIXER: a strip for every product (level, pan, MUTE, SOLO, sends to the returns) and the MASTER" },
    };

    // Brighter by a: each channel goes 1 / (1 + a) of the way it has left to
    // white; darker by a: each channel is divided by 1 + a. Alpha is kept.
    juce::Colour brighter (juce::Colour c, float a)
    {
        // Truncation falls on the final value: 11 brightened by 0.06 is 24.8 and becomes 24. The
        // similar ink::brightened truncates the part it subtracts and gives 25, so swapping one
        // for the other shifts colours slightly.
        auto up = [a] (juce::uint8 v) { return (juce::uint8) (255.0f - (255.0f - (float) v) / (1.0f + a)); };
        return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
    }

    juce::Colour darker (juce::Colour c, float a)
    {
        // For example, 11 darkened by 0.25 is 8.8 and becomes 8.
        auto down = [a] (juce::uint8 v) { return (juce::uint8) ((float) v / (1.0f + a)); };
        return juce::Colour (down (c.getRed()), down (c.getGreen()), down (c.getBlue()), c.getAlpha());
    }
} // namespace

//==============================================================================

MainComponent::MainComponent (Engine& e, Hooks h) : engine (e), hooks (std::move (h))
{
    // The look-and-feel, the focus and the surface.
    setLookAndFeel (&look);
    // Windows that are not children of this component, such as menus and dialogs, take their look
    // from the default, so setting it on the component alone would leave them undressed.
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    setWantsKeyboardFocus (true);
    addAndMakeVisible (content);
    headerKeys = std::make_unique<HeaderKeys> (
        *this, [this] (juce::KeyPress const& key) { return keyPressed (key); }, [this] { keyStateChanged (false); });

    // The desktop: xdg-open for files and folders, the one chooser, modal questions.
    desk.open = [this] (juce::File const& target, std::function<void (juce::String const&)> failed)
    {
        // The exit code is handed to a callback, by which time this component may be gone. The
        // safe pointer turns null in that case, and the status line is then skipped.
        juce::Component::SafePointer<MainComponent> safe (this);
        desktop::runOpener (target, [safe, target, failed = std::move (failed)] (int exitCode)
                            {
                                // A caller's own failure handler takes precedence over the status
                                // line, and it is called whether or not this component still
                                // exists.
                                if (failed)
                                    failed (desktop::openerWhy (exitCode));
                                else if (safe != nullptr)
                                    safe->say (desktop::openerFailedText (target, exitCode));
                            });
    };
    desk.choose = [this] (desktop::Chooser const& ask, std::function<void (juce::File const&)> done)
    { desktop::showChooser (chooser, ask, std::move (done)); };
    desk.ask = desktop::showQuestion;
    hardwareBox = [this] { ui::showHardwareDialog (engine, {}, statusCallback()); };

    // The skin from the settings.
    if (hooks.settings != nullptr)
    {
        // A missing setting counts as 1, and every value other than 0 selects skin 1. The skin has
        // to be set before applyColours, which reads the current skin.
        currentSkin() = hooks.settings->getIntValue ("skin", 1) != 0 ? Skin::moravel : Skin::varo;
        look.applyColours();
        // Tells the component and its children that their colours may have changed, for those that
        // copied a colour instead of looking it up when painting.
        sendLookAndFeelChange();
        repaint();
    }

    // The header, then the pages, the scene bar and the thanks page.
    buildHeader();
    // Has to follow buildHeader, whose last loop takes keyboard focus away from everything on the
    // surface at that moment. Pages added before it would lose theirs as well.
    buildPages();

    // Engine reports on the status line; the header follows the rig.
    engine.onStatus = statusCallback();
    engine.rigTree.addListener (this);

    // THE DITCH shown first, without rebuilding.
    currentPage = (int) Page::ditch;
    // Set by hand because showPage would do more than switch visibility: it also rebuilds some
    // pages.
    ditch->setVisible (true);
    gates->setVisible (false);
    river->setVisible (false);
    mixer->setVisible (false);
    for (size_t i = 0; i < tabs.size(); ++i)
        tabs[i].setToggleState (i == 0, juce::dontSendNotification);

    // The header filled in, the design size, and the tick that keeps the
    // header up to date.
    refreshHeader();
    // Leads through resized and Content::resized to layoutContent, which uses the header and the
    // pages, so it comes after both are built.
    setSize (kWidth, kHeight);
    startTimer (kTimerMs);
}

MainComponent::~MainComponent()
{
    // Whatever is open over the window (a menu, a dialog, a call-out box) goes
    // first, while the look-and-feel it is drawn with and the engine it edits
    // are still here: the framework would otherwise destroy it only after the
    // application has gone. The chooser first: the dialog it shows is its own.
    chooser.reset();
    juce::ModalComponentManager::deleteInstance();

    headerKeys.reset();
    // The callback holds a bare pointer to this component, and the engine is only referenced here,
    // not owned, so it could still report after the component has gone.
    engine.onStatus = nullptr;
    stopTimer();
    engine.rigTree.removeListener (this);

    randomDock.reset();
    resetDock.reset();
    historyPanel.reset();

    // Both pointers to look are cleared before the member itself is destroyed. JUCE must not be
    // left holding a look-and-feel that no longer exists.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

// The returned function captures this component without a guard, so nobody may call it after the
// component's destruction.
std::function<void (juce::String const&)> MainComponent::statusCallback()
{
    return [this] (juce::String const& text) { say (text); };
}

void MainComponent::buildHeader()
{
    auto const say = statusCallback();

    nameSpot.onClick = [this]
    {
        // The docks exist only while their pointers are set, so each toggle is called just for one
        // that is there, before the thanks page is laid over the surface.
        if (historyPanel != nullptr)
            toggleHistory();
        if (resetDock != nullptr)
            toggleReset();
        if (randomDock != nullptr)
            toggleRandom();
        thanksPage.showOver (content);
    };
    content.addAndMakeVisible (nameSpot);

    rigButton.setTooltip ("THE RIG: factory rigs, your rigs, NEW, OPEN, SAVE AS. A rig is every product with its sound, "
                          "every gate, the tempo and the MIDI ports, in one file");
    rigButton.onClick = [this] { showRigMenu(); };
    content.addAndMakeVisible (rigButton);

    saveButton.setTooltip ("SAVE the rig (ctrl-S)");
    saveButton.onClick = [this] { saveRig (false); };
    content.addAndMakeVisible (saveButton);

    addButton.setTooltip ("ADD a VARO product to the rig. An instrument or effect runs straight to the main out; dig from there");
    addButton.onClick = [this] { showAddMenu(); };
    content.addAndMakeVisible (addButton);

    tempoField.setTooltip ("TEMPO for the whole rig: every product's SYNC, QUELMAR TIDE and sequencers follow it. Drag up / "
                           "down (SHIFT: fine), the wheel; double-click: 120; right-click: MIDI LEARN");
    tempoField.onChange = [this] (double bpm, bool newStep) { engine.setTempo (bpm, newStep); };
    tempoField.onLearn = [this, say] { showLearnMenu (engine, "tempo", &tempoField, say); };
    content.addAndMakeVisible (tempoField);

    playButton.setTooltip ("PLAY / STOP the whole rig (SPACE). PLAY starts from bar 1, so every sequencer starts over. "
                           "SHIFT-click: carry on from where it stopped. Right-click: MIDI LEARN");
    // onClick carries no mouse event, so the SHIFT state is read from the keyboard at the moment
    // of the click.
    playButton.onClick = [this] { playOrStop (juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown()); };
    playButton.onLearn = [this, say] { showLearnMenu (engine, "play", &playButton, say); };
    content.addAndMakeVisible (playButton);

    recButton.setTooltip ("REC: records the master and every strip as WAVs, starting on the next bar (bar 1 when PLAY "
                          "starts it). Press again: it ends on the next bar line, so a take is always whole bars. Takes "
                          "land in MY TAKES (the RIG menu). Right-click: MIDI LEARN");
    recButton.onClick = [this] { recPressed(); };
    recButton.onLearn = [this, say] { showLearnMenu (engine, "rec", &recButton, say); };
    content.addAndMakeVisible (recButton);

    for (size_t i = 0; i < tabs.size(); ++i)
    {
        auto& tab = tabs[i];
        tab.setButtonText (kTabs[i].text);
        tab.setTooltip (kTabs[i].tip);
        // The lit tab is decided by showPage alone. If clicks toggled the state, pressing the tab
        // of the current page would switch its light off.
        tab.setClickingTogglesState (false);
        tab.onClick = [this, i] { showPage ((Page) i); };
        content.addAndMakeVisible (tab);
    }

    randomKey.onClick = [this] { toggleRandom(); };
    undoKey.onClick = [this] { undoStep(); };
    redoKey.onClick = [this] { redoStep(); };
    historyKey.onClick = [this] { toggleHistory(); };
    resetKey.onClick = [this] { toggleReset(); };
    midiKey.onClick = [this] { midiKeyClicked(); };
    skinKey.onClick = [this] { showSkinMenu(); };
    // The casts give the list a single element type, which the loop needs because the keys are not
    // all of one class.
    for (auto* key : { (juce::Button*) &randomKey, (juce::Button*) &undoKey, (juce::Button*) &redoKey,
                       (juce::Button*) &historyKey, (juce::Button*) &resetKey, (juce::Button*) &midiKey,
                       (juce::Button*) &skinKey })
        content.addAndMakeVisible (key);

    // The keyboard belongs to the main component: a focused button would take
    // SPACE and RETURN as a click of its own.
    for (auto* child : content.getChildren())
        child->setWantsKeyboardFocus (false);
}

void MainComponent::buildPages()
{
    auto const say = statusCallback();
    // The hook is tested when it is called, not when the page is built, so an unset hook simply
    // makes the request do nothing. The same goes for rescan.
    auto const openProduct = [this] (juce::String const& uid)
    {
        if (hooks.openProduct)
            hooks.openProduct (uid);
    };
    auto const rescan = [this]
    {
        if (hooks.rescan)
            hooks.rescan();
    };

    ditch = std::make_unique<ui::DitchView> (engine, say, openProduct);
    gates = std::make_unique<ui::GatesView> (engine, say);
    river = std::make_unique<ui::RiverView> (engine, hooks.deviceManager, say, rescan);
    ditch->setVisible (true);
    ditchPort.view (*ditch);
    // Asked again while the view is in use, so the answer follows the current state of digging.
    ditchPort.scrollsWhileDragging = [this] { return ditch != nullptr && ditch->digging; };
    gatesPort.view (*gates);
    content.addAndMakeVisible (ditchPort);
    // Added without being shown, unlike the port of the first page, since only one page may be
    // visible at a time.
    content.addChildComponent (gatesPort);
    content.addChildComponent (*river);

    mixer = std::make_unique<ui::MixerView> (engine, say, openProduct);
    content.addChildComponent (*mixer);

    sceneBar = std::make_unique<ui::SceneBar> (engine, say);
    content.addAndMakeVisible (*sceneBar);

    // Added after the pages and the scene bar, so it lies in front of them when it is shown.
    content.addChildComponent (thanksPage);
    thanksPage.onClose = [this]
    {
        thanksPage.stopTimer();
        thanksPage.setVisible (false);
        // Keyboard focus can only be taken by a component that is on screen, hence the test.
        // Taking it back lets the main component's keys work again after the page closes.
        if (isShowing())
            grabKeyboardFocus();
    };
}

//==============================================================================

void MainComponent::showPage (Page page)
{
    auto const p = (int) page;
    currentPage = p;
    ditch->setVisible (p == (int) Page::ditch);
    gates->setVisible (p == (int) Page::gates);
    river->setVisible (p == (int) Page::river);
    mixer->setVisible (p == (int) Page::mixer);

    // These two pages are rebuilt each time they are chosen, even when already showing. The other
    // two are only made visible.
    if (page == Page::gates)
        gates->rebuild();
    else if (page == Page::river)
        river->rebuild();

    // With a notification, setting the state would count as a click and call showPage again from
    // inside itself.
    for (size_t i = 0; i < tabs.size(); ++i)
        tabs[i].setToggleState ((int) i == p, juce::dontSendNotification);
    repaint();
}

void MainComponent::layoutContent()
{
    // The header positions depend on the wordmark's width, which is measured in the current skin's
    // heading font, so a skin switch needs a fresh layout and not just a repaint.
    auto const h = layout::header (layout::wordmarkWidth (LookAndFeel::heading (24.0f)));
    nameSpot.setBounds (h.nameSpot);
    rigButton.setBounds (h.rig);
    saveButton.setBounds (h.save);
    addButton.setBounds (h.add);
    tempoField.setBounds (h.tempo);
    playButton.setBounds (h.play);
    recButton.setBounds (h.rec);

    // The order has to match the rectangles in h.keys, which are paired by index. The loop runs
    // over the rectangles, so there must be at least as many keys here as there.
    juce::Component* const keys[] { &randomKey, &undoKey, &redoKey, &historyKey, &resetKey, &midiKey, &skinKey };
    for (size_t i = 0; i < h.keys.size(); ++i)
        keys[i]->setBounds (h.keys[i]);
    for (size_t i = 0; i < tabs.size(); ++i)
        tabs[i].setBounds (h.tabs[i]);

    pageArea = layout::pageArea();
    auto const inner = layout::innerPageArea();
    ditchPort.setBounds (pageArea);
    ditchPort.fit();
    gatesPort.setBounds (inner);
    gatesPort.fit();
    if (river != nullptr)
        river->setBounds (inner);
    if (mixer != nullptr)
        mixer->setBounds (inner);
    if (sceneBar != nullptr)
        sceneBar->setBounds (h.sceneBar);

    // The docks come and go, so each is placed only while it exists. The size of this one depends
    // on how many chips it holds at the time.
    if (randomDock != nullptr)
        randomDock->setBounds (layout::randomDock ((int) randomDock->chips.size()));
    if (resetDock != nullptr)
        resetDock->setBounds (layout::resetDock ((int) resetDock->chips.size()));
    if (historyPanel != nullptr)
        historyPanel->setBounds (layout::historyDock());

    // A hidden thanks page gets no bounds here.
    if (thanksPage.isVisible())
        thanksPage.setBounds (content.getLocalBounds());
}

void MainComponent::paint (juce::Graphics& g)
{
    // Shows wherever the scaled surface leaves part of the window uncovered.
    g.fillAll (juce::Colour (getPalette (currentSkin()).background));
}

void MainComponent::resized()
{
    // The surface keeps its design size whatever the window does. Setting unchanged bounds does
    // not call Content::resized, so after the first time only the transform changes and the
    // children are not laid out again.
    content.setBounds (0, 0, kWidth, kHeight);
    content.setTransform (layout::surfaceTransform (getWidth(), getHeight()));
}

// The listener sits on the root but also hears changes in nested nodes, so an edit of any property
// in the rig arrives here.
void MainComponent::valueTreePropertyChanged (juce::ValueTree&, juce::Identifier const&)
{
    refreshHeader();
    ui::pace (*this, kTimerMs);  // UNDO and REDO follow soon
}

// Called when engine.rigTree is made to point at another tree, where no single property change
// would be reported. The listener stays attached to the engine's tree object throughout.
void MainComponent::valueTreeRedirected (juce::ValueTree&)
{
    refreshHeader();
    ui::pace (*this, kTimerMs);  // UNDO and REDO follow soon
}

//==============================================================================

void MainComponent::Content::paint (juce::Graphics& g)
{
    auto const& p = getPalette (currentSkin());
    auto const w = (float) getWidth();
    auto const h = (float) getHeight();
    auto const background = juce::Colour (p.background);

    // 1. The background.
    g.setGradientFill (juce::ColourGradient::vertical (brighter (background, 0.06f), 0.0f, darker (background, 0.25f), h));
    g.fillAll();

    // 2. Water lines.
    for (int i = 1; i <= 25; ++i)
    {
        // Dividing by 26 puts the 25 lines at even distances with none on the top or bottom edge.
        auto const y = (float) i * h / 26.0f;
        // The remainder cycles through four bends, -0.027, -0.009, 0.009 and 0.027 of the height,
        // while the opacity below cycles through three values, so the pattern repeats only every
        // 12 lines.
        auto const d = ((float) (i % 4) - 1.5f) * 0.018f * h;
        juce::Path line;
        line.startNewSubPath (0.0f, y);
        line.cubicTo (0.3f * w, y + d, 0.62f * w, y - d, w, y + 0.4f * d);
        g.setColour (juce::Colour (p.water).withAlpha (0.012f + 0.009f * (float) (i % 3)));
        g.strokePath (line, juce::PathStrokeType (0.7f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // 3. The wordmark.
    auto const heading = LookAndFeel::heading (24.0f);
    g.setFont (heading);
    g.setColour (juce::Colour (p.dim));
    g.drawText ("VARO", juce::Rectangle<int> (22, 12, 120, 32), juce::Justification::centredLeft, true);
    // The second word starts after the measured first one plus a gap of 0.45 of the font height: 7
    // pixels at the wide heading's 17.28, 10 at the other skin's 24.
    auto const second = 22 + (int) heading.getStringWidthFloat ("VARO") + (int) (0.45f * heading.getHeight());
    g.setColour (juce::Colour (p.text));
    g.drawText ("MORAVEL", juce::Rectangle<int> (second, 12, 260, 32), juce::Justification::centredLeft, true);

    // 4. The field behind THE RIG.
    auto const& rig = owner.rigButton;
    // The surface paints before its children, so the field ends up behind the button. The hover
    // state is read here, which means a change of it shows only when this area is repainted.
    LookAndFeel::drawField (g, rig.getBounds().toFloat(), rig.isOver() || rig.isDown());

    // 5. The bar position.
    auto const rec = owner.recButton.getBounds();
    auto const playing = owner.engine.clock.playing.load();
    auto const bar = header::barText (owner.engine.clock.beatNow.load());
    auto const barBox = layout::barText (rec, owner.randomKey.getBounds());
    g.setFont (layout::barFont (bar, (float) barBox.getWidth()));
    g.setColour (playing ? juce::Colour (p.water)
                         : legible::reach (juce::Colour (p.dim), juce::Colour (p.panel), 5.0f));
    g.drawText (bar, barBox, juce::Justification::centredLeft, true);

    // 6. The followed clock.
    auto const follow = owner.engine.rigTree.getProperty (rig::follow).toString();
    // A missing property converts to an empty string, so a rig that follows no clock draws
    // nothing.
    if (follow.isNotEmpty())
    {
        g.setFont (LookAndFeel::data (8.5f));
        g.setColour (juce::Colour (p.gold));
        g.drawText ("FOLLOWING " + follow.toUpperCase(), layout::followText (rec), juce::Justification::centredLeft, true);
    }

    // 7. The status line.
    if (owner.statusText.isNotEmpty())
    {
        // The font's floor turns this 11 into 14. A long message is first squeezed to as little as
        // 70 percent of its width on the one line, and then shortened.
        g.setFont (LookAndFeel::font (11.0f));
        // The cast picks the overload that takes 0 to 255. The other takes a float from 0 to 1, as
        // used for the water lines, and a plain integer would be ambiguous between them.
        g.setColour (juce::Colour (p.text).withAlpha ((juce::uint8) 0xd9));
        g.drawFittedText (owner.statusText, layout::statusLine(), juce::Justification::centred, 1, 0.7f);
    }

    // 8. The page frame.
    LookAndFeel::drawPanel (g, layout::pageArea().expanded (2).toFloat(), {}, true);
}

void MainComponent::Content::resized()
{
    owner.layoutContent();
}

} // namespace varo::moravel
