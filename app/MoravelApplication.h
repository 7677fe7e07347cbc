#pragma once

// The application: the one object that owns everything long-lived. At start it
// either hands the command line to the command-line mode and quits, or builds
// the program in a fixed order: the settings file, the product catalog, the
// MIDI port hub, the engine, the working rig, the audio device with the player
// that plays the engine, the main component with its hooks, and the main
// window. On quitting it closes the product windows, stores the audio setup,
// saves the working rig and the current rig file's path, and destroys what it
// built. A second launch hands its command line to the running instance, which
// opens a rig file named there.

#include <map>
#include <memory>
#include <vector>

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MoravelAudioDevices.h"
#include "export/MoravelExport.h"

namespace varo::moravel
{
class Catalog;
class Devices;
class DisplayLoss;
class Engine;
class Maker;
class MainComponent;
class QuitOnSignal;
class AssertionLog;
class RoundEnd;
class TestEvents;
class XEventsWaiting;
namespace keep
{
class KeepWorking;
}
namespace mark
{
class Marker;
}
class ChildReaper;
}

class MoravelApplication final : public juce::JUCEApplication
{
public:
    class MainWindow;

    MoravelApplication();
    ~MoravelApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (juce::String const& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (juce::String const& commandLine) override;
    void systemRequestedQuit() override;

    /** Opens or raises the product window of a field. */
    void openProduct (juce::String const& uid);

    /** Takes the field's product window off the screen at once and destroys
        it after the message loop's current round (see MoravelRoundEnd.h),
        then lets go of the field's node, held until then: whatever the rest
        of the round does to the field (the engine dropping it, an undo, a
        rig load), its product outlives its editor. Nothing when the field
        has no window. */
    void closeProduct (juce::String const& uid);

    /** The program's start for a window: claims the one instance of the
        settings folder, or hands the command line to the instance that runs
        and ends with 0; then runs the application and gives its exit code. */
    static int launch (int argc, char const* argv[]);

    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<varo::moravel::Catalog> catalog;
    std::unique_ptr<varo::moravel::Devices> devices;
    std::unique_ptr<varo::moravel::Engine> engine;
    varo::moravel::AudioDevices deviceManager;
    varo::moravel::EnginePlayer player;
    std::unique_ptr<varo::moravel::MainComponent> mainComponent;
    std::unique_ptr<MainWindow> mainWindow;

    /** Follows the audio device while the window is open. */
    std::unique_ptr<varo::moravel::DeviceWatch> deviceWatch;

    class ProductWindow;
    std::map<juce::String, std::unique_ptr<ProductWindow>> productWindows;

private:
    /** Destroys the closed product windows, then lets their nodes go. */
    void finishClosing();

    /** The working rig could not be read nor kept aside: quitting leaves it as it is. */
    bool keepLastAsItIs = false;

    /** Where the working rig went, when a start kept it aside; said on the
        status line until a rig file is opened. */
    juce::String asideStanding;

    /** Whether the working rig on the disk held the rig as it was when a
        rig file last began to open (written then, or nothing to write). */
    bool keptBeforeOpening = false;

    /** Writes the working rig as the rig changes (none while it is kept as it is). */
    std::unique_ptr<varo::moravel::keep::KeepWorking> keepWorking;

    /** Ends the program in order of its own when the display goes away. */
    std::unique_ptr<varo::moravel::DisplayLoss> displayLoss;

    /** The engine's maker: marks the rig whose products are being built. */
    std::unique_ptr<varo::moravel::mark::Marker> marker;

    /** Turns an interrupt into the normal quit. */
    std::unique_ptr<varo::moravel::QuitOnSignal> quitOnSignal;

    /** What a test driving the window is told, when it asks (VARO_TEST_EVENTS). */
    std::unique_ptr<varo::moravel::TestEvents> testEvents;

    /** The framework's log lines while the window runs. */
    std::unique_ptr<varo::moravel::AssertionLog> assertionLog;

    /** Clicks and keys that Xlib has read ahead are handled at once. */
    std::unique_ptr<varo::moravel::XEventsWaiting> xEventsWaiting;
    std::unique_ptr<varo::moravel::ChildReaper> childReaper;  // the framework's gsettings children

    /** Closed product windows and the nodes they were on, until the round ends. */
    struct Closing
    {
        std::unique_ptr<ProductWindow> window;
        juce::AudioProcessorGraph::Node::Ptr node;
    };
    std::vector<Closing> closing;
    std::unique_ptr<varo::moravel::RoundEnd> roundEnd;

    JUCE_DECLARE_NON_COPYABLE (MoravelApplication)
};

namespace varo::moravel::shell
{
/** What the window program says, on the error stream, when there is no
    display to open its window on. */
constexpr char const* kNoDisplayText =
    "VARO MORAVEL  |  NO DISPLAY TO OPEN THE WINDOW ON  |  --list, --render AND --export WORK WITHOUT ONE";

/** The settings file's options: "settings.xml" in "Quillmoor/VARO MORAVEL",
    saved 3 s after a change, keys case-sensitive, no inter-process lock. */
juce::PropertiesFile::Options settingsOptions();

/** The settings file: "settings.xml" in the settings folder. */
juce::File settingsFile();

/** The settings read from the file. Saving writes the file a link points to
    and leaves the link; a file there that may not be replaced (read-only) is
    never written, the settings then live only as long as the program. A file
    that may be written is mended first (text::mendSettingsFile). */
std::unique_ptr<juce::PropertiesFile> openSettings (juce::File const& file);

/** The working rig: "last.moravel" in the settings folder. */
juce::File lastRigFile();

/** The start rig when there is no working rig: the first factory rig whose
    products are all installed (a rig that needs none qualifies at once), else
    an empty rig named "NEW RIG". */
juce::ValueTree startRig (Maker const& maker);

/** The stored audio setup: the element the text holds when its tag is
    "DEVICESETUP" (any letter case), else null. */
std::unique_ptr<juce::XmlElement> storedDeviceSetup (juce::String const& text);

/** The status line after an export through the hook; on success `written`
    becomes the set file, on failure it is left alone. A written export says
    first what was written and where: "EXPORTED  |  NAME.als + STEMS + THE
    LAST TAKE IN ~/Music/...", the home folder as "~". */
juce::String exportStatus (exporter::Result const& result, int stemBars, juce::File& written);

/** A command line split as the application reads it: at blanks, newlines,
    carriage returns and tabs, double quotes grouping, each token unquoted. */
juce::StringArray tokens (juce::String const& commandLine);

} // namespace varo::moravel::shell
