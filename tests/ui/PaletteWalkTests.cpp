// Every colour the window's components take is the skin's: the main window
// with each page, the three docks, the dialogs, the file chooser and the audio
// device chooser over an open interface (channel lists, "Test", the level
// meter) are walked, and every colour set on a component or read by it from
// the look-and-feel is a palette colour at some alpha, or one made legible
// from it; in both skins, and again after a switch of skin.

#include <gtest/gtest.h>

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "support/Snapshot.h"
#include "support/TemporaryHome.h"
#include "ui/Display.h"
#include "ui/MessageLoop.h"
#include "ui/MoravelMain.h"
#include "ui/MoravelMenusDesktop.h"
#include "ui/panels/HardwareDialog.h"
#include "ui/panels/MidiGateEditor.h"
#include "ui/panels/MixerViewParts.h"
#include "ui/views/RiverView.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{
    //==========================================================================
    // An interface with four outputs and two inputs that never calls back.
    class FakeInterface final : public juce::AudioIODevice
    {
    public:
        // The two strings are the device's name and its type name; "DESK" matches the name
        // FakeInterfaceType gives itself, and getDeviceNames() lists the same "DESK INTERFACE".
        FakeInterface() : juce::AudioIODevice ("DESK INTERFACE", "DESK") {}

        juce::StringArray getOutputChannelNames() override { return { "OUT 1", "OUT 2", "OUT 3", "OUT 4" }; }
        juce::StringArray getInputChannelNames() override { return { "IN 1", "IN 2" }; }
        juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override { return { 256, 512 }; }
        int getDefaultBufferSize() override { return 512; }
        // Stores the channel sets as they are asked for, so the active channels reported later are
        // the ones requested here. The empty string returned is how a JUCE device reports success;
        // text would be taken as an error message.
        juce::String open (juce::BigInteger const& ins, juce::BigInteger const& outs, double rate, int block) override
        {
            inputs = ins;
            outputs = outs;
            // A rate or block size of zero or less falls back to a default: open (ins, outs, 0.0,
            // 0) leaves 48000.0 and 512, while 44100.0 and 256 are kept as given.
            sampleRate = rate > 0.0 ? rate : 48000.0;
            blockSize = block > 0 ? block : 512;
            opened = true;
            return {};
        }
        void close() override { opened = false; }
        bool isOpen() override { return opened; }
        // JUCE expects audioDeviceAboutToStart() before a callback is used, so it is told at once
        // and can read the rate and block size from this device. A null callback is accepted and
        // leaves the device not playing.
        void start (juce::AudioIODeviceCallback* c) override
        {
            callback = c;
            if (callback != nullptr)
                callback->audioDeviceAboutToStart (this);
        }
        // The callback is told first and forgotten afterwards, so a second stop() finds null and
        // does not report the stop twice. isPlaying() follows the same pointer and turns false
        // here.
        void stop() override
        {
            if (callback != nullptr)
                callback->audioDeviceStopped();
            callback = nullptr;
        }
        bool isPlaying() override { return callback != nullptr; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return blockSize; }
        double getCurrentSampleRate() override { return sampleRate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return outputs; }
        juce::BigInteger getActiveInputChannels() const override { return inputs; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

    private:
        juce::BigInteger inputs, outputs;
        double sampleRate = 48000.0;
        int blockSize = 512;
        bool opened = false;
        juce::AudioIODeviceCallback* callback = nullptr;
    };

    class FakeInterfaceType final : public juce::AudioIODeviceType
    {
    public:
        FakeInterfaceType() : juce::AudioIODeviceType ("DESK") {}
        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool) const override { return { "DESK INTERFACE" }; }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        // JUCE uses -1 for "no such device". Any other device counts as index 0, the single entry
        // of getDeviceNames().
        int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
        bool hasSeparateInputsAndOutputs() const override { return true; }
        // Both names are ignored, since there is one device to make. As JUCE defines this call,
        // the new object belongs to the caller, so the type keeps no pointer to it.
        juce::AudioIODevice* createDevice (juce::String const&, juce::String const&) override
        {
            return new FakeInterface();
        }
    };

    //==========================================================================
    // The toolkit's colour ids, by the kind of component that reads them.
    struct Reads
    {
        // The label that stands in the report of a stray colour; it plays no part in the matching.
        char const* kind;
        // Decides whether a component reads the ids of this row. Rows are tested independently, so
        // one component can match several of them.
        std::function<bool (juce::Component&)> is;
        std::vector<int> ids;
    };

    // The cast also accepts derived classes. A ToggleButton therefore matches both the "button"
    // and the "toggle button" row, and has the ids of both checked.
    template <typename Kind>
    std::function<bool (juce::Component&)> kindOf()
    {
        return [] (juce::Component& c) { return dynamic_cast<Kind*> (&c) != nullptr; };
    }

    std::vector<Reads> const& toolkitReads()
    {
        using namespace juce;
        // Built once, at the first call, and shared by every walk. The last row accepts any
        // component at all, so the window background id is checked on everything walked, not just
        // on windows.
        static std::vector<Reads> const reads {
            { "scroll bar", kindOf<ScrollBar>(),
              { ScrollBar::backgroundColourId, ScrollBar::thumbColourId, ScrollBar::trackColourId } },
            { "list box", kindOf<ListBox>(),
              { ListBox::backgroundColourId, ListBox::outlineColourId, ListBox::textColourId } },
            { "text editor", kindOf<TextEditor>(),
              { TextEditor::backgroundColourId, TextEditor::textColourId, TextEditor::highlightColourId,
                TextEditor::highlightedTextColourId, TextEditor::outlineColourId, TextEditor::focusedOutlineColourId,
                TextEditor::shadowColourId, CaretComponent::caretColourId } },
            { "label", kindOf<Label>(),
              { Label::backgroundColourId, Label::textColourId, Label::outlineColourId,
                Label::textWhenEditingColourId, Label::backgroundWhenEditingColourId,
                Label::outlineWhenEditingColourId } },
            { "combo box", kindOf<ComboBox>(),
              { ComboBox::backgroundColourId, ComboBox::textColourId, ComboBox::outlineColourId,
                ComboBox::buttonColourId, ComboBox::arrowColourId, ComboBox::focusedOutlineColourId } },
            { "button", kindOf<Button>(),
              { TextButton::buttonColourId, TextButton::buttonOnColourId, TextButton::textColourOffId,
                TextButton::textColourOnId } },
            { "toggle button", kindOf<ToggleButton>(),
              { ToggleButton::textColourId, ToggleButton::tickColourId, ToggleButton::tickDisabledColourId } },
            { "slider", kindOf<Slider>(),
              { Slider::backgroundColourId, Slider::thumbColourId, Slider::trackColourId,
                Slider::rotarySliderFillColourId, Slider::rotarySliderOutlineColourId, Slider::textBoxTextColourId,
                Slider::textBoxBackgroundColourId, Slider::textBoxHighlightColourId,
                Slider::textBoxOutlineColourId } },
            { "tree view", kindOf<TreeView>(),
              { TreeView::backgroundColourId, TreeView::linesColourId, TreeView::dragAndDropIndicatorColourId,
                TreeView::selectedItemBackgroundColourId, TreeView::oddItemsColourId,
                TreeView::evenItemsColourId } },
            { "file list", kindOf<DirectoryContentsDisplayComponent>(),
              { DirectoryContentsDisplayComponent::highlightColourId, DirectoryContentsDisplayComponent::textColourId,
                DirectoryContentsDisplayComponent::highlightedTextColourId } },
            { "file browser", kindOf<FileBrowserComponent>(),
              { FileBrowserComponent::currentPathBoxBackgroundColourId,
                FileBrowserComponent::currentPathBoxTextColourId, FileBrowserComponent::currentPathBoxArrowColourId,
                FileBrowserComponent::filenameBoxBackgroundColourId,
                FileBrowserComponent::filenameBoxTextColourId } },
            { "file chooser", kindOf<FileChooserDialogBox>(), { FileChooserDialogBox::titleTextColourId } },
            { "alert window", kindOf<AlertWindow>(),
              { AlertWindow::backgroundColourId, AlertWindow::textColourId, AlertWindow::outlineColourId } },
            { "window", kindOf<ResizableWindow>(), { ResizableWindow::backgroundColourId } },
            { "tooltip", kindOf<TooltipWindow>(),
              { TooltipWindow::backgroundColourId, TooltipWindow::textColourId, TooltipWindow::outlineColourId } },
            { "bubble", kindOf<BubbleComponent>(),
              { BubbleComponent::backgroundColourId, BubbleComponent::outlineColourId } },
            { "group", kindOf<GroupComponent>(), { GroupComponent::outlineColourId, GroupComponent::textColourId } },
            { "link", kindOf<HyperlinkButton>(), { HyperlinkButton::textColourId } },
            { "progress bar", kindOf<ProgressBar>(),
              { ProgressBar::backgroundColourId, ProgressBar::foregroundColourId } },
            { "level meter", [] (Component&) { return true; }, { ResizableWindow::backgroundColourId } },
        };
        return reads;
    }

    // Popup menus are not components until they open: their ids are read
    // from the look-and-feel itself.
    std::vector<int> const kMenuIds { juce::PopupMenu::backgroundColourId, juce::PopupMenu::textColourId,
                                      juce::PopupMenu::headerTextColourId,
                                      juce::PopupMenu::highlightedBackgroundColourId,
                                      juce::PopupMenu::highlightedTextColourId };

    //==========================================================================
    /** A palette colour at any alpha, transparent, or a palette colour made
        legible on a palette background. */
    bool ofTheSkin (juce::Colour c, Palette const& p)
    {
        // With no alpha nothing is drawn, so the red, green and blue parts do not matter;
        // transparent black passes although black may not be in the palette.
        if (c.getAlpha() == 0)
            return true;
        juce::uint32 const colours[] = { p.background, p.panel, p.edge,  p.deep,  p.button, p.line,
                                         p.outline,    p.dim,   p.text,  p.water, p.gold,   p.hot };
        // Dropping the top byte removes the alpha: 0x80112233 and 0xff112233 both become 0x112233
        // and are treated as the same colour. The palette side is masked in the same way below.
        auto const rgb = c.getARGB() & 0xffffff;
        for (auto const x : colours)
        {
            if ((x & 0xffffff) == rgb)
                return true;
            // Three backgrounds and two ratios give six legible variants for each palette colour.
            // A component that makes its colour legible against another background or to another
            // ratio can be reported as a stray, so a new combination in the interface has to be
            // added here as well.
            for (auto const bg : { p.panel, p.background, p.deep })
                for (auto const ratio : { 3.0f, 5.0f })
                    if ((legible::reach (juce::Colour (x), juce::Colour (bg), ratio).getARGB() & 0xffffff) == rgb)
                        return true;
        }
        return false;
    }

    // Looks on the component itself, then up through its parents, and last in its look-and-feel.
    // walk() asks this before findColour(), because a JUCE look-and-feel answers black for an id
    // it has no colour for, and that black would be reported as a stray.
    bool specifiedFor (juce::Component& c, int id)
    {
        for (auto* at = &c; at != nullptr; at = at->getParentComponent())
            if (at->isColourSpecified (id))
                return true;
        return c.getLookAndFeel().isColourSpecified (id);
    }

    juce::String nameOf (juce::Component& c)
    {
        // The component ID stands in when there is no name. Many components have neither, so the
        // dynamic types of the component and its parent are always given to help find it: Parent >
        // Child "NAME", with the type names spelled as the compiler spells them.
        auto const name = c.getName().isNotEmpty() ? c.getName() : c.getComponentID();
        auto const* parent = c.getParentComponent();
        return (parent != nullptr ? juce::String (typeid (*parent).name()) + " > " : juce::String())
               + typeid (c).name() + (name.isNotEmpty() ? " \"" + name + "\"" : juce::String());
    }

    /** Every colour of the component and its children that is not the skin's. */
    void walk (juce::Component& c, Palette const& p, juce::StringArray& strays, int& walked)
    {
        // Counts components, not colours, and counts one again each time it is walked. The test
        // uses the total to tell a clean result from a walk that reached almost nothing.
        ++walked;
        // A component is walked several times in one pass, once for each page and dock, so equal
        // messages are kept only once.
        auto const stray = [&] (char const* how, int id, juce::Colour colour)
        {
            if (! ofTheSkin (colour, p))
                strays.addIfNotAlreadyThere (nameOf (c) + ": " + how + " 0x" + juce::String::toHexString (id) + " is #"
                                             + colour.toDisplayString (true));
        };

        // Component::setColour() keeps its colours among the component's properties, under
        // "jcclr_" followed by the id in hex. Reading them there finds every colour set on the
        // component, including ids that toolkitReads() does not list.
        auto const& own = c.getProperties();
        for (int i = 0; i < own.size(); ++i)
        {
            auto const key = own.getName (i).toString();
            if (! key.startsWith ("jcclr_"))
                continue;
            // Six is the length of the prefix: "jcclr_1000281" leaves "1000281", which is read as
            // 0x1000281.
            auto const id = key.substring (6).getHexValue32();
            // Every label carries colours for an editor of its text (black text);
            // they show only on a label that can be edited.
            auto const* label = dynamic_cast<juce::Label*> (&c);
            // The mask covers the ids 0x1000200 to 0x10002ff. Label's own ids lie in that block
            // too and are skipped here, but the "label" row of toolkitReads() still checks them
            // below.
            if (label != nullptr && ! label->isEditable() && (id & ~0xff) == 0x1000200)
                continue;
            // The property holds the colour as a signed int, negative when the colour is opaque.
            // Going through int to uint32 keeps the 32 bits unchanged.
            stray ("its own colour", id, juce::Colour ((juce::uint32) (int) own.getValueAt (i)));
        }
        // The second check takes the colours the component would get when it paints, including
        // those that come from the look-and-feel and were never set on the component.
        for (auto const& reads : toolkitReads())
            if (reads.is (c))
                for (auto const id : reads.ids)
                    if (specifiedFor (c, id))
                        stray (reads.kind, id, c.findColour (id));

        // Visibility is not asked, so hidden children are checked too.
        for (auto* child : c.getChildren())
            walk (*child, p, strays, walked);
    }

    //==========================================================================
    class PaletteWalk : public testing::Test
    {
    protected:
        PaletteWalk()
        {
            // A small rig with each kind of field: notes go from "n" to "t" over MIDI, and audio
            // from "t" through "fx" to the first output. The gate "m" is the one walkEverything()
            // opens in the MIDI gate editor.
            test::addField (engine, "t", "VARO TONE");
            test::addField (engine, "n", "VARO NOTES", rig::kMidi);
            test::addField (engine, "fx", "VARO STEREO FX", rig::kEffect);
            test::addGate (engine, "m", rig::kMidi, "field:n", "field:t");
            test::addGate (engine, "a", rig::kAudio, "field:t", "field:fx");
            test::addGate (engine, "o", rig::kAudio, "field:fx", "out:1");
            for (int i = 0; i < 24; ++i)  // a history longer than its dock
                engine.setTempo (100.0 + i, true);

            // The type has to be added before initialise(): JUCE creates the system's own device
            // types only when the manager has none, so this keeps the real audio hardware out of
            // the test.
            devices.addAudioDeviceType (std::make_unique<FakeInterfaceType>());
            // Asks for two inputs and two outputs, with no saved state and no fallback to another
            // device. The test asserts that a device did open.
            devices.initialise (2, 2, nullptr, false);
        }

        // Dialogs go first, then the window, and the skin is put back last, when nothing built by
        // the test is left to read it. This also cleans up when an assertion ends the test before
        // closeDialogs().
        ~PaletteWalk() override
        {
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            test::runMessages (50);
            main.reset();
            // The skin is shared by the whole process; left changed, it would carry over into the
            // tests that run after this one.
            currentSkin() = skin;
        }

        /** Walks the main window with every page and with each dock open, the
            MIDI gate editor, a file chooser, and whatever else is on the
            desktop (the dialogs); gives the strays. */
        juce::StringArray walkEverything (int& walked)
        {
            // The palette is that of the skin in force on entry, so applySkin() has to come before
            // this call.
            auto const& p = getPalette (currentSkin());
            juce::StringArray strays;
            for (auto page : { MainComponent::Page::ditch, MainComponent::Page::gates, MainComponent::Page::river,
                               MainComponent::Page::mixer })
            {
                main->showPage (page);
                walk (*main, p, strays, walked);
            }
            // Each dock is toggled twice, open for the walk and closed after it. All three must be
            // closed on entry, or the first toggle would close the dock and the walk would miss
            // it.
            for (auto toggle : { &MainComponent::toggleRandom, &MainComponent::toggleReset,
                                 &MainComponent::toggleHistory })
            {
                (main.get()->*toggle)();
                walk (*main, p, strays, walked);
                (main.get()->*toggle)();
            }
            // Confirms that the second toggles removed the docks, which the next pass relies on.
            EXPECT_EQ (main->randomDock, nullptr);
            EXPECT_EQ (main->resetDock, nullptr);
            EXPECT_EQ (main->historyPanel, nullptr);

            auto editor = ui::MidiGateEditor::create (engine, "m", {});
            walk (*editor, p, strays, walked);

            // The dialog box below keeps a reference to this browser, so the browser is declared
            // first and destroyed after it.
            juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode
                                                    | juce::FileBrowserComponent::canSelectFiles,
                                                home.folder, nullptr, nullptr);
            juce::FileChooserDialogBox chooser ("OPEN A RIG", {}, browser, false,
                                                browser.findColour (juce::AlertWindow::backgroundColourId));
            chooser.setSize (600, 400);
            walk (chooser, p, strays, walked);

            // Takes every top-level component on the desktop, among them the dialogs from
            // openDialogs(), which are not children of the main window.
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                walk (*juce::Desktop::getInstance().getComponent (i), p, strays, walked);

            for (auto const id : kMenuIds)
                if (! ofTheSkin (main->look.findColour (id), p))
                    strays.add ("popup menu: 0x" + juce::String::toHexString (id));
            return strays;
        }

        /** The dialogs, which take their colours when they open. */
        void openDialogs()
        {
            ui::showHardwareDialog (engine, {}, {});
            ui::askForName ("NAME THE MACRO", "WASH", [] (juce::String const&, int) {});
            desktop::showQuestion ({ "A RIG NAMED SO IS THERE", "Replace it?", "REPLACE", "CANCEL", true, "MY RIG" },
                                   [] (int, juce::String const&) {});
        }

        // Cancelling only asks the dialogs to end; JUCE finishes it from the message loop, which
        // is why messages are run afterwards. A dialog still on the desktop in the next pass would
        // show the previous skin's colours and be reported.
        static void closeDialogs()
        {
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            test::runMessages (50);
        }

        // Taken when the fixture is built, before the test changes the skin, and restored by the
        // destructor.
        Skin const skin = currentSkin();
        test::TemporaryHome home;
        test::FakeMaker maker;
        test::FakePortHub ports;
        // The engine is built from the maker and the ports, so both are declared before it and
        // outlive it. The window comes last, after the engine and the device manager it is given.
        Engine engine { maker, ports };
        juce::AudioDeviceManager devices;
        std::unique_ptr<MainComponent> main;
    };

    TEST_F (PaletteWalk, EveryComponentTakesTheSkinsColoursInBothSkinsAndAfterASwitch)
    {
        VARO_SKIP_WITHOUT_DISPLAY();  // the dialogs go on the desktop
        // Without an open device the audio device chooser would have no channel lists to walk, so
        // the test stops here instead of passing on less.
        ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
        currentSkin() = Skin::varo;
        MainComponent::Hooks hooks;
        hooks.deviceManager = &devices;
        main = std::make_unique<MainComponent> (engine, std::move (hooks));

        // The third pass returns to the first skin, so a component that takes its colours once and
        // keeps them is caught in either direction of the switch.
        for (auto const s : { Skin::varo, Skin::moravel, Skin::varo })
        {
            SCOPED_TRACE ("skin " + test::skinName (s));
            main->applySkin (s);
            main->timerCallback();  // REC takes the skin's hot colour at the next tick
            openDialogs();
            // Starts from zero in each pass, so the lower bound below holds for every skin
            // separately and not for their sum.
            int walked = 0;
            auto const strays = walkEverything (walked);
            EXPECT_GT (walked, 200) << "the walk reached the pages, docks and dialogs";
            // Comparing the joined text makes a failure print the whole list of strays, one to a
            // line, and not just their number.
            EXPECT_EQ (strays.joinIntoString ("\n"), "");
            closeDialogs();
        }

        // The device chooser, and HISTORY with its scroll bar, as the user
        // sees them, to look at.
        main->showPage (MainComponent::Page::river);
        for (auto const s : { Skin::varo, Skin::moravel })
        {
            main->applySkin (s);
            test::snapshot (*main, "palette-walk-river-" + test::skinName (s), 1.0f);
            main->toggleHistory();
            test::snapshot (*main, "palette-walk-history-" + test::skinName (s), 1.0f);
            // Closes HISTORY again, so the river picture of the next skin is taken without the
            // dock.
            main->toggleHistory();
        }
    }
} // namespace
} // namespace varo::moravel
