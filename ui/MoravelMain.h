#pragma once

// The main window's content.
//
// The main component owns the look-and-feel and a design surface of
// 1180 x 720 on which everything visible is laid out: the header (wordmark,
// THE RIG, SAVE, + ADD, tempo, PLAY, REC, the icon keys, the tabs), the four
// pages, the scene bar, the docks while they are open and the thanks page.
// Whatever size the window has, the surface is scaled uniformly into it and
// centred. The header's behaviour (status line, timer, keys) lives in
// MoravelHeader.cpp, the docks' toggles in MoravelDocks.cpp.

#include <array>
#include <functional>
#include <memory>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/MoravelHeaderIconKey.h"
#include "ui/MoravelHeaderKeys.h"
#include "ui/MoravelHeaderSkinKey.h"
#include "ui/MoravelHeaderTempoField.h"
#include "ui/MoravelLearnable.h"
#include "ui/MoravelLook.h"
#include "ui/MoravelMenusDesktop.h"
#include "ui/MoravelThanks.h"
#include "ui/MoravelTooltips.h"
#include "ui/views/PageViewport.h"

namespace varo::moravel
{
class Engine;

namespace ui
{
    class DitchView;
    class GatesView;
    class RiverView;
    class MixerView;
    class SceneBar;
    class RandomDock;
    class HistoryPanel;
} // namespace ui

class MainComponent final : public juce::Component,
                            public juce::Timer,
                            public juce::ValueTree::Listener
{
public:
    /** The pages, in tab order. */
    enum class Page : int
    {
        ditch = 0,
        gates = 1,
        river = 2,
        mixer = 3
    };

    /** What the application hands the main component. A function may be empty
        and a pointer null; each is used only when set. */
    struct Hooks
    {
        std::function<void (juce::String const& uid)> openProduct;
        std::function<void (float scale)> setScale;
        std::function<void()> rescan;
        std::function<juce::String (juce::File const& folder, int stemBars, juce::File& written)> exportAbleton;
        /** Why an export can't be made, known before it starts (no blank set
            of Live's): the status text, said instead of starting it; empty
            when it can be made. */
        std::function<juce::String()> exportProblem;
        juce::AudioDeviceManager* deviceManager = nullptr;
        juce::PropertiesFile* settings = nullptr;
    };

    /** The design surface, scaled into the main component. */
    class Content final : public juce::Component
    {
    public:
        explicit Content (MainComponent& owner) : owner (owner) {}
        void paint (juce::Graphics& g) override;
        void resized() override;

        MainComponent& owner;
    };

    /** The design size in which everything is laid out. */
    static constexpr int kWidth = 1180;
    static constexpr int kHeight = 720;

    /** How long a status text stays, in ms, and the header timer's period. */
    static constexpr juce::uint32 kStatusMs = 6000;
    static constexpr int kTimerMs = 66;

    /** Builds the header, the pages and the scene bar, reads the skin from the
        settings, installs the status line as the engine's status callback,
        sizes itself to the design size and starts its 66 ms timer. */
    MainComponent (Engine& engine, Hooks hooks);

    /** Destroys whatever is open over the window (menus, dialogs, call-out
        boxes), clears the engine's status callback, closes the docks, then
        lets the members go. */
    ~MainComponent() override;

    //==========================================================================
    // Pages and layout (MoravelMain.cpp)

    /** Shows one page; THE GATES and THE RIVER rebuild when shown. The tabs
        light only through here. */
    void showPage (Page page);

    /** Places every child of the surface; may run again at any time. */
    void layoutContent();

    void paint (juce::Graphics& g) override;
    void resized() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, juce::Identifier const& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    /** The function that reports on the status line (for pages and docks). */
    std::function<void (juce::String const&)> statusCallback();

    //==========================================================================
    // Header (MoravelHeader.cpp)

    /** Replaces the status line's text and stamps it; the timer clears it 6 s
        later unless a MIDI learn waits. An empty text blanks it at once. */
    void say (juce::String const& text);

    /** The RIG button, the tempo field and its follow state from the rig. */
    void refreshHeader();

    void timerCallback() override;

    /** A key pressed in the window (or handed on by a product window): a
        header key acts, and the key counts as used. */
    bool keyPressed (juce::KeyPress const& key) override;

    /** What keyPressed does once it knows whether the key is new or a repeat
        of it held down: SPACE acts on a new press alone, the other header keys
        on every one. A product window's key grab, which tells repeats apart
        itself, hands its keys on here. */
    bool headerKey (juce::KeyPress const& key, bool repeat);

    /** A key went up (here, anywhere in the window, or in a product window):
        the keys held down that are up now act again at their next press. */
    bool keyStateChanged (bool isKeyDown) override;

    /** PLAY: stops while playing; else starts, from bar 1 unless keepPosition. */
    void playOrStop (bool keepPosition);

    /** REC, by the take state. */
    void recPressed();

    /** The UNDO and REDO keys. */
    void undoStep();
    void redoStep();

    /** ESC: closes the thanks page, else cancels a waiting learn, else closes
        the open dock. */
    void escape();

    //==========================================================================
    // THE RIG menu and rig files (MoravelRigMenu.cpp)

    /** Drops THE RIG menu below the RIG button. */
    void showRigMenu();

    /** Carries out an item of THE RIG menu; `myRigs` and `keptAside` are the
        lists the menu showed. */
    void rigMenuChosen (int item, juce::Array<juce::File> const& myRigs, juce::Array<juce::File> const& keptAside = {});

    /** Saves to the current rig file, or (with asNew, or without one) asks for a file. */
    void saveRig (bool asNew);

    /** Loads a rig file into the engine (one undo step), reports on the status
        line and rebuilds the pages. */
    void openRigFile (juce::File const& file);

    /** Reports, then exports into a new folder of Exports from the message queue. */
    void exportToAbleton (int stemBars);

    /** Music / Quillmoor / VARO MORAVEL / Rigs (not created here). */
    static juce::File rigsFolder();

    /** Every page rebuilds, then the header. */
    void rebuildPages();

    //==========================================================================
    // SKIN and SIZE, MIDI and + ADD menus (MoravelMenus.cpp)

    void showSkinMenu();
    void skinMenuChosen (int item);

    /** Makes the skin current, stores it and repaints and lays out the window. */
    void applySkin (Skin skin);

    /** Cancels a waiting MIDI learn, else drops the MIDI menu. */
    void midiKeyClicked();
    void midiMenuChosen (int item, juce::StringArray const& learned);

    void showAddMenu();
    void addMenuChosen (int item);

    //==========================================================================
    // Docks (MoravelDocks.cpp)

    void toggleRandom();
    void toggleReset();
    void toggleHistory();

    //==========================================================================
    // Members, in the order they are built.

    Engine& engine;
    Hooks hooks;
    LookAndFeel look;
    Content content { *this };
    int currentPage = 0;

    juce::TextButton rigButton;
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton addButton { "+ ADD" };
    TempoField tempoField;
    ui::Learnable<juce::TextButton> playButton { "PLAY" };
    ui::Learnable<juce::TextButton> recButton { "REC" };
    std::array<juce::TextButton, 4> tabs;
    ui::IconKey randomKey { 0, "RANDOM: roll the rig's levels, sends and routes (never the inside of a product: each has its own die)" };
    ui::IconKey undoKey { 1, "UNDO (ctrl-Z)" };
    ui::IconKey redoKey { 2, "REDO (ctrl-shift-Z)" };
    ui::IconKey historyKey { 3, "HISTORY: every change, newest at the top; click one to go back to it" };
    ui::IconKey resetKey { 4, "RESET: choose what goes back to the start, part by part. UNDO takes it back" };
    ui::IconKey midiKey { 5, "MIDI: MIDI LEARN for the rig, and what is learned" };
    SkinKey skinKey;

    std::unique_ptr<ui::DitchView> ditch;
    std::unique_ptr<ui::GatesView> gates;
    /** Where THE DITCH and THE GATES show: a rig bigger than the page area
        scrolls there, both ways. */
    ui::PageViewport ditchPort;
    ui::PageViewport gatesPort;
    std::unique_ptr<ui::RiverView> river;
    std::unique_ptr<ui::MixerView> mixer;
    std::unique_ptr<ui::SceneBar> sceneBar;
    std::unique_ptr<ui::RandomDock> randomDock;
    std::unique_ptr<ui::RandomDock> resetDock;
    std::unique_ptr<ui::HistoryPanel> historyPanel;

    /** The tooltips, there while the pointer moves over the window. */
    ui::Tooltips tooltips { *this, 650 };
    thanks::NameSpot nameSpot;
    thanks::Page thanksPage { "VARO MORAVEL" };
    std::unique_ptr<juce::FileChooser> chooser;

    /** The header's shortcuts whatever control of the window holds the focus. */
    std::unique_ptr<HeaderKeys> headerKeys;
    /** The header keys held down since their press, as the framework has them. */
    HeldKeys heldKeys;
    /** Opener, choosers and questions; tests put in their own. */
    desktop::Desktop desk;

    /** The free area of the display that holds the window (empty: none);
        the application puts its own in. */
    std::function<juce::Rectangle<int>()> screenArea { [] { return juce::Rectangle<int>(); } };

    /** Opens the hardware box dialog for a new box. */
    std::function<void()> hardwareBox;

    juce::String statusText;
    juce::uint32 statusTime = 0;
    int lastTakeState = 0;  // the take's state at the last tick: its start is said once
    juce::String shownBar;  // the bar position, its colour and the followed clock at the last tick

    /** A text the status line comes back to while it holds, instead of going
        blank (the audio device that stopped, while no device plays); the
        application puts in its own. */
    std::function<juce::String()> standing;

    /** The rigs a start kept aside (they took the program down), for THE
        RIG menu's KEPT ASIDE; the application puts in its own. */
    std::function<juce::Array<juce::File>()> keptAside;
    juce::Rectangle<int> pageArea;

    /** The millisecond counter the status line and REC's blinking read;
        tests put a clock of their own here. */
    std::function<juce::uint32()> millis { [] { return juce::Time::getMillisecondCounter(); } };

    /** The local time a take's folder is named after. */
    std::function<juce::Time()> wallClock { [] { return juce::Time::getCurrentTime(); } };

private:
    void buildHeader();
    void buildPages();

    JUCE_DECLARE_NON_COPYABLE (MainComponent)
};

} // namespace varo::moravel
