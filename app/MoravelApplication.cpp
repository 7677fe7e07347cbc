#include "app/MoravelApplication.h"

#include <iostream>

#include "app/MoravelAssertionLog.h"
#include "app/MoravelCatalog.h"
#include "app/MoravelCommandLine.h"
#include "app/MoravelDisplayLoss.h"
#include "app/MoravelInstance.h"
#include "app/MoravelKeep.h"
#include "app/MoravelKeepWorking.h"
#include "app/MoravelPorts.h"
#include "app/MoravelRoundEnd.h"
#include "app/MoravelStartMark.h"
#include "app/MoravelTestEvents.h"
#include "app/MoravelWindows.h"
#include "app/MoravelChildren.h"
#include "app/MoravelXEvents.h"
#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelFactory.h"
#include "engine/rig/MoravelReplace.h"
#include "engine/rig/MoravelRig.h"
#include "engine/rig/MoravelText.h"
#include "ui/MoravelMain.h"

namespace
{
using namespace varo::moravel;

constexpr int kSaveDelayMs = 3000;
constexpr double kExportRate = 48000.0;

// Without an audio device the engine is still prepared, silent, so that its
// products exist and their windows open.
constexpr double kSilentRate = 48000.0;
constexpr int kSilentBlock = 512;

/** How long a second launch waits for the running instance's answer (it may
    still be starting), and for an instance that is quitting to be gone. */
constexpr int kAnswerWaitMs = 60000;
constexpr int kGoneWaitMs = 30000;

/** The one instance of the settings folder, claimed before the application
    exists and held until the process ends. */
SingleInstance* theInstance = nullptr;
} // namespace

//==============================================================================

namespace varo::moravel::shell
{
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "settings";
    options.filenameSuffix = ".xml";
    options.folderName = "Quillmoor/VARO MORAVEL";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = kSaveDelayMs;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File settingsFile()
{
    // The same folder as the catalog's and the working rig's on every system
    // (the framework's own default on Linux is a folder in the home folder).
    return Catalog::settingsFolder().getChildFile ("settings.xml");
}

std::unique_ptr<juce::PropertiesFile> openSettings (juce::File const& file)
{
    // JUCE's writer replaces its file by a rename, whatever the file is: it is
    // given the file a link points to, and a file that may not be replaced (a
    // read-only one) is never written.
    auto const target = files::writtenThrough (file);
    auto options = settingsOptions();
    options.doNotSave = ! files::mayReplace (target);
    if (! options.doNotSave)
        text::mendSettingsFile (target);  // JUCE reads and writes it by itself: safely only once mended
    return std::make_unique<juce::PropertiesFile> (target, options);
}

juce::File lastRigFile()
{
    return Catalog::settingsFolder().getChildFile ("last" + rig::kFileExtension);
}

juce::ValueTree startRig (Maker const& maker)
{
    for (auto const& candidate : factory::rigs())
    {
        auto installed = true;
        for (auto const& name : candidate.needs)
        {
            ProductInfo found;
            if (! maker.find (name, "VST3", found))
            {
                installed = false;
                break;
            }
        }
        if (installed)
            return candidate.build (maker);
    }
    return rig::empty ("NEW RIG");
}

std::unique_ptr<juce::XmlElement> storedDeviceSetup (juce::String const& text)
{
    auto xml = text::parseXml (text);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("DEVICESETUP"))
        return {};
    xml->setTagName ("DEVICESETUP");  // the device manager reads only this spelling
    return xml;
}

namespace
{
    /** A path as the status line shows it: the home folder as "~". */
    juce::String shownPath (juce::File const& file)
    {
        auto const home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
        auto const path = file.getFullPathName();
        return home.length() > 1 && path.startsWith (home + "/") ? "~" + path.substring (home.length()) : path;
    }
} // namespace

juce::String exportStatus (exporter::Result const& result, int stemBars, juce::File& written)
{
    if (! result.ok)
        return "EXPORT TO ABLETON  |  " + result.message;

    // What was written and where, first: the set, its stems, the take's copy.
    written = result.setFile;
    juce::String text = "EXPORTED  |  " + result.setFile.getFileName();
    auto const stemsMissing = stemBars >= 1 && result.stemsMissing();
    if (stemBars >= 1 && ! stemsMissing)
        text << " + STEMS";
    if (result.takeCopy != juce::File())
        text << " + THE LAST TAKE";
    text << " IN " << shownPath (result.setFile.getParentDirectory());
    if (stemsMissing)
        text << "  |  " << result.stems - result.stemsWritten << " OF " << result.stems << " STEMS COULDN'T BE WRITTEN";
    if (result.takeLeft != juce::File())
        text << "  |  THE LAST TAKE ISN'T WHOLE: NOT COPIED";

    // The take's note is no thing to set by hand.
    if (auto const byHand = result.toSetByHand(); byHand > 0)
        text << "  |  " << byHand << (byHand == 1 ? " THING" : " THINGS") << " TO SET BY HAND: SEE ABOUT THIS EXPORT.txt";
    else if (stemsMissing || result.takeLeft != juce::File())
        text << "  |  SEE ABOUT THIS EXPORT.txt";
    else
        text << "  |  AS IT IS";
    return text;
}

juce::StringArray tokens (juce::String const& commandLine)
{
    juce::StringArray list;
    list.addTokens (commandLine, " \n\r\t", "\"");
    for (auto& token : list)
        token = token.unquoted();
    return list;
}
} // namespace varo::moravel::shell

//==============================================================================

MoravelApplication::MoravelApplication() = default;

MoravelApplication::~MoravelApplication() = default;

const juce::String MoravelApplication::getApplicationName()
{
    return "VARO MORAVEL";
}

const juce::String MoravelApplication::getApplicationVersion()
{
    return "0.3.3";
}

bool MoravelApplication::moreThanOneInstanceAllowed()
{
   #if JUCE_LINUX || JUCE_BSD
    // The framework's lock here is one file for the whole machine and never
    // delivers a second launch's command line; launch() keeps one instance
    // per settings folder instead.
    return true;
   #else
    return false;
   #endif
}

void MoravelApplication::initialise (juce::String const& commandLine)
{
    auto const tokens = shell::tokens (commandLine);
    if (cli::wanted (tokens))
    {
        setApplicationReturnValue (runCommandLine (tokens, std::cout, std::cerr));
        quit();
        return;
    }

    // Without a display there is no window to build: say so and end, rather
    // than let the window system fail on the way.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << shell::kNoDisplayText << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // The display may go away at any moment from here on, while products are
    // built too: the program ends by its own handler, with the working rig as
    // it is on the disk until it is kept as it changes, and never written
    // while a rig's products are being built: it was written as their rig
    // began to open (keptBeforeOpening).
    displayLoss = std::make_unique<DisplayLoss> (
        [this]
        {
            if (keepWorking == nullptr)
                return ! keepLastAsItIs;
            if (marker != nullptr && marker->building())
                return keptBeforeOpening;
            return keepWorking->writeNow();
        });

    assertionLog = std::make_unique<AssertionLog>();
    xEventsWaiting = std::make_unique<XEventsWaiting>();
    childReaper = std::make_unique<ChildReaper>();
    quitOnSignal = std::make_unique<QuitOnSignal> ([]
                                                   {
                                                       if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                           app->systemRequestedQuit();
                                                   });

    // The settings file. What can't be kept at quitting is said at start,
    // and what writes killed before their rename left behind goes: the files
    // they were to replace are whole, a temporary one may be cut short.
    auto const folder = Catalog::settingsFolder();
    folder.createDirectory();
    keep::clearInterruptedWrites (folder, { shell::lastRigFile().getFileName(), "plugins.xml", "settings.xml" }, {},
                                  { "settings.xml" });
    keep::clearInterruptedWrites (MainComponent::rigsFolder(), {}, rig::kFileExtension);

    settings = shell::openSettings (shell::settingsFile());

    // The catalog, scanning once when it knows no product.
    catalog = std::make_unique<Catalog>();
    if (catalog->products().empty())
        catalog->scan (false);

    // The MIDI port hub.
    devices = std::make_unique<Devices>();

    // A rig that took the program down while its products were built left
    // its mark; the engine's products are made through the marker, which
    // names each one in the mark while a rig is opened.
    auto const fallen = mark::takeFallen (folder);
    marker = std::make_unique<mark::Marker> (folder, *catalog);
    marker->standing = [this] (juce::File const& file)
    {
        if (displayLoss != nullptr)
            displayLoss->opening (file);
    };
    marker->made = [] { DisplayLoss::claim(); };  // a product may have set a handler of its own

    // The engine; a field that goes takes its product window with it. The
    // window goes at the end of the round, and the field's node, which the
    // engine is dropping, goes after it.
    roundEnd = std::make_unique<RoundEnd> ([this] { finishClosing(); });
    engine = std::make_unique<Engine> (*marker, *devices);
    engine->onFieldGone = [this] (juce::String const& uid) { closeProduct (uid); };

    // The working rig, else the start rig.
    // A working rig that is there but can't be read is kept aside, never
    // written over: what could be saved from it stays. So is one that took
    // the program down twice as it started, building the same product,
    // rather than go down with it again; after one such fall it is tried
    // once more, its mark saying so.
    // Its products are built once the engine is prepared, below: the mark
    // stays until then.
    auto const last = shell::lastRigFile();
    auto const verdict = mark::judge (fallen, last);
    auto const fellAtStart = verdict == mark::Verdict::setAside && last.existsAsFile();
    auto const again = verdict == mark::Verdict::tryAgain && last.existsAsFile();
    juce::String ignored;
    if (last.existsAsFile() && ! fellAtStart)
        marker->begin (last, true, again ? std::optional<juce::String> (fallen->product) : std::nullopt);
    auto const working = last.existsAsFile() && ! fellAtStart && engine->loadRig (last, ignored);
    if (! working)
    {
        marker->end();
        engine->loadRigTree (shell::startRig (*catalog), "OPENED");
    }
    // Looked at once an unreadable working rig has gone aside: a new one is
    // then written in its place.
    auto startLines = keep::startWarnings (folder, shell::settingsFile(), last);
    if (! working && last.existsAsFile())
    {
        auto const aside = fellAtStart ? keep::setAside (last, juce::Time::getCurrentTime(), mark::kAsideWhy)
                                       : keep::setAside (last, juce::Time::getCurrentTime());
        keepLastAsItIs = aside == juce::File();
        startLines = keep::startWarnings (folder, shell::settingsFile(), last);
        startLines.insert (0, fellAtStart ? mark::fallenText (*fallen, aside) : keep::unreadableText (last, aside));
    }
    if (again && working)
        startLines.insert (0, mark::againText (*fallen));
    // Another rig file opened in the program: the working rig stays, the file is named.
    if (fallen.has_value() && ! fellAtStart && ! again)
    {
        auto named = *fallen;
        named.working = false;
        startLines.insert (0, mark::fallenText (named, {}));
    }

    // The current rig file, and nothing to undo. The stored file is the
    // working rig's: a start rig built here has none, so that SAVE asks
    // rather than write it over the user's file.
    auto const rigPath = settings->getValue ("rigFile");
    engine->rigFile = working && juce::File::isAbsolutePath (rigPath) ? juce::File (rigPath) : juce::File();
    engine->undo.clearUndoHistory();

    // The audio device, with the player running the engine. A stored
    // setup that opens nothing is not kept over a default device that works.
    auto const setup = shell::storedDeviceSetup (settings->getValue ("audio"));
    if (openAudio (deviceManager, setup.get()))
        settings->removeValue ("audio");
    player.setProcessor (engine.get());
    deviceManager.addAudioCallback (&player);
    engine->deviceRuns = [this] { return player.plays(); };
    if (! player.plays())
        engine->prepareFor (2, 2, kSilentRate, kSilentBlock);

    // Every product of the working rig is built; from now on each rig file
    // opened is marked while its products are built. The working rig is
    // written first, the last edits in it: nothing is written while they are
    // built.
    marker->end();
    engine->onOpeningRig = [this] (juce::File const& file)
    {
        if (file == juce::File())
            marker->end();
        else
        {
            keptBeforeOpening = keepWorking != nullptr && keepWorking->writeNow();
            marker->begin (file, false);
            asideStanding = {};
        }
    };

    // The main component with its hooks.
    MainComponent::Hooks hooks;
    hooks.openProduct = [this] (juce::String const& uid) { openProduct (uid); };
    hooks.setScale = [this] (float scale)
    {
        if (mainWindow != nullptr)
            mainWindow->setScale (scale, false);
    };
    hooks.rescan = [this]
    {
        catalog->scan (true);
        engine->fieldErrors.clear();
        engine->cancelPendingUpdate();
        engine->sync();
    };
    hooks.exportAbleton = [this] (juce::File const& folder, int stemBars, juce::File& written)
    {
        // The project folder proposed was free when it was named; claiming
        // one makes it this export's alone, and a failed export leaves none.
        auto const claim = exporter::claimFolder (folder.getParentDirectory(), exporter::legalNameOf (engine->rigTree), true);
        exporter::Result result;
        result.message = claim.problem;
        if (claim.problem.isEmpty())
        {
            exporter::Options options;
            options.stemBars = stemBars;
            options.sampleRate = kExportRate;
            result = exporter::toAbleton (*engine, *catalog, claim.folder, options);
            if (! result.ok)
                claim.release();
        }
        return shell::exportStatus (result, stemBars, written);
    };
    hooks.exportProblem = []
    {
        auto const why = exporter::whyNoExport();
        return why.isEmpty() ? why : "EXPORT TO ABLETON  |  " + why;
    };
    hooks.deviceManager = &deviceManager;
    hooks.settings = settings.get();
    mainComponent = std::make_unique<MainComponent> (*engine, std::move (hooks));
    mainComponent->screenArea = [this] { return varo::fit::freeArea (mainComponent.get()); };

    // A take cut short when the program last ended without closing it (a
    // crash, a kill): its files get the headers their lengths give, so that
    // the sound they hold can be read. The start names it with the lines
    // below, and a take it couldn't mend with the reason.
    Engine::mendCutTakes (&startLines);

    // The device from now on: what it does is said on the status line, and one
    // that stops by itself is opened again once it can be.
    DeviceWatch::Hooks watching;
    watching.say = [this] (juce::String const& text)
    {
        if (mainComponent != nullptr)
            mainComponent->say (text);
    };
    watching.silent = [this] { engine->stopWithoutDevice(); };
    watching.mayOpen = [] (juce::String const& type) { return type != "JACK" || jack::serverRunning(); };
    watching.openAnew = [this]
    {
        // The choice made on THE RIVER in this run, else the stored one; a
        // default device opened instead replaces no choice of the user's.
        auto const stored = shell::storedDeviceSetup (settings->getValue ("audio"));
        if (auto const madeHere = openAudioAnew (deviceManager, stored.get()))
            settings->setValue ("audio", madeHere->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    };
    deviceWatch = std::make_unique<DeviceWatch> (deviceManager, std::move (watching));
    // A working rig kept aside is said until a rig is opened, and THE RIG menu
    // opens it.
    if (fellAtStart && ! keepLastAsItIs)
        asideStanding = mark::asideStandingText (*fallen);
    mainComponent->keptAside = [] { return mark::keptAside (shell::lastRigFile()); };

    // The lines that stand while their cause does, the first of them shown:
    // a working rig that can't be kept is said nowhere else.
    mainComponent->standing = [this]
    {
        juce::String const lines[] = {
            keepWorking != nullptr && keepWorking->behind() ? keep::notKeptText (shell::lastRigFile(), keepWorking->whyBehind())
                                                            : juce::String(),
            asideStanding,
            deviceWatch != nullptr ? deviceWatch->standing() : juce::String(),
        };
        for (auto const& line : lines)
            if (line.isNotEmpty())
                return line;
        return juce::String();
    };

    // What will not be kept, or was kept aside, and the takes the start
    // mended or couldn't, on the status line (and on the error stream, for
    // the record).
    if (! startLines.isEmpty())
    {
        auto const text = startLines.joinIntoString ("  |  ");
        mainComponent->say (text);
        std::cerr << "VARO MORAVEL  |  " << text << std::endl;
    }

    // The main window at its scale, and the scale stored after a resize.
    mainWindow = std::make_unique<MainWindow> ("VARO MORAVEL", juce::Colour (getPalette (currentSkin()).background),
                                               mainComponent.get(), [this] { systemRequestedQuit(); });
    mainWindow->setScale ((float) settings->getDoubleValue ("scale", 1.0), true);
    mainWindow->onScale = [this] (float scale)
    {
        settings->setValue ("scale", (double) scale);
        settings->saveIfNeeded();
    };
    testEvents = TestEvents::fromEnvironment (*engine, *mainWindow);
    if (testEvents != nullptr)
        testEvents->statusShown = [this] { return std::make_pair (mainComponent->statusText, mainComponent->statusTime); };

    // The working rig from now on, as the rig changes (and once more when the
    // display goes away).
    if (! keepLastAsItIs)
    {
        keep::KeepWorking::Hooks keeping;
        keeping.write = [this] (juce::String& why) { return keep::writeWorkingRig (*engine, *settings, shell::lastRigFile(), &why); };
        keeping.look = [this] { engine->captureStates(); };
        keeping.productWindowOpen = [this] { return ! productWindows.empty(); };
        keeping.written = [this] (int count)
        {
            if (testEvents != nullptr)
                testEvents->workingRigKept (count);
        };
        // Said at once and standing until a write works (and on the error
        // stream, for the record).
        keeping.notKept = [this] (juce::String const& why)
        {
            auto const text = keep::notKeptText (shell::lastRigFile(), why);
            mainComponent->say (text);
            std::cerr << "VARO MORAVEL  |  " << text << std::endl;
        };
        keeping.keptAgain = [this]
        {
            auto const text = keep::keptAgainText (shell::lastRigFile());
            mainComponent->say (text);
            std::cerr << "VARO MORAVEL  |  " << text << std::endl;
        };
        keepWorking = std::make_unique<keep::KeepWorking> (engine->rigTree, std::move (keeping));
    }

    // A later launch's command line, from now on.
    if (theInstance != nullptr)
        theInstance->startListening ([] (juce::String const& line)
                                     {
                                         if (auto* app = juce::JUCEApplicationBase::getInstance())
                                             app->anotherInstanceStarted (line);
                                     });
}

void MoravelApplication::shutdown()
{
    if (engine == nullptr)
        return;

    if (theInstance != nullptr)
        theInstance->stopListening();
    displayLoss = nullptr;
    keepWorking = nullptr;
    testEvents = nullptr;

    // The device is no longer followed; the product windows go
    // (outside the message loop, in one go); the engine stops playing.
    deviceWatch = nullptr;
    roundEnd = nullptr;
    finishClosing();
    productWindows.clear();
    deviceManager.removeAudioCallback (&player);
    player.setProcessor (nullptr);

    // The device setup, when there is an explicit one.
    if (auto const state = deviceManager.createStateXml())
        settings->setValue ("audio", state->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));

    // The working rig and its path. Saving makes the saved file the current one: take its path
    // first. The path goes with the working rig: when that can't be saved,
    // the one kept stays with the working rig kept before.
    auto const rigPath = engine->rigFile.getFullPathName();
    juce::String why;
    if (keepLastAsItIs)
        std::cerr << "VARO MORAVEL  |  NOT SAVED: THE WORKING RIG COULD NOT BE READ AND STAYS AS IT WAS  |  "
                  << shell::lastRigFile().getFullPathName() << std::endl;
    else if (engine->saveRig (shell::lastRigFile(), &why))
        settings->setValue ("rigFile", rigPath);
    else
        std::cerr << keep::notSavedText (shell::lastRigFile(), why) << std::endl;
    settings->saveIfNeeded();

    // The rest in reverse order of building: the window and the main component,
    // the engine before the port hub and the catalog it uses, the signal and
    // assertion hooks last.
    mainWindow = nullptr;
    mainComponent = nullptr;
    engine = nullptr;
    marker = nullptr;
    devices = nullptr;
    catalog = nullptr;
    quitOnSignal = nullptr;
    xEventsWaiting = nullptr;
    childReaper = nullptr;
    assertionLog = nullptr;
}

void MoravelApplication::anotherInstanceStarted (juce::String const& commandLine)
{
    auto const file = rigFileFromLaunch (commandLine);
    if (mainComponent != nullptr && file != juce::File())
        mainComponent->openRigFile (file);
}

void MoravelApplication::systemRequestedQuit()
{
    // From now on a later launch is not handed over to this program, which is
    // going away: it waits for it to go and runs on its own.
    if (theInstance != nullptr)
        theInstance->stopListening();
    quit();
}

int MoravelApplication::launch (int argc, char const* argv[])
{
    // The running program may go down over the rig handed to it: its mark
    // then names the rig, and the launch says so rather than start in its place.
    auto const folder = Catalog::settingsFolder();
    auto const commandLine = commandLineOf (argc, argv);
    auto const rig = rigFileFromLaunch (commandLine);
    juce::String product;
    auto const wentDownOver = [&] (int pid) { return rig != juce::File() && mark::wentDownOpening (folder, pid, rig, product); };

    SingleInstance instance (folder);
    switch (instance.start (commandLine, kAnswerWaitMs, kGoneWaitMs, wentDownOver))
    {
        case SingleInstance::Start::handedOver:
            return 0;

        case SingleInstance::Start::wentDown:
            std::cerr << mark::launchText (rig, product) << std::endl;
            return 1;

        case SingleInstance::Start::busy:
            std::cerr << "VARO MORAVEL: another VARO MORAVEL holds the settings folder and takes nothing; try again\n";
            return 1;

        case SingleInstance::Start::runUnchecked:
            std::cerr << "VARO MORAVEL: the settings folder can't be locked; running without the one-instance check\n";
            break;

        case SingleInstance::Start::run:
            theInstance = &instance;
            break;
    }

    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new MoravelApplication(); };
    auto const result = juce::JUCEApplicationBase::main (argc, argv);
    theInstance = nullptr;
    return result;
}
