#include "app/MoravelTestEvents.h"

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"

namespace varo::moravel
{
namespace
{
    constexpr int kTickMs = 15;
}

/** A component of the window's whole size that paints nothing and takes no
    input: asking it to repaint has the window's next paint pass come (with
    everything else waiting to be painted), and its paint says that the pass
    has come. (The lines are written at the
    next tick: the picture is drawn in the pass and goes to the screen at its
    end.) */
class TestEvents::Probe final : public juce::Component
{
public:
    explicit Probe (TestEvents& owner) : owner (owner)
    {
        setOpaque (false);
        setInterceptsMouseClicks (false, false);
        setWantsKeyboardFocus (false);
    }

    void ask()
    {
        // One pixel is enough: the pass paints whatever else waits with it.
        waiting = true;
        repaint (0, 0, 1, 1);
    }

    void paint (juce::Graphics&) override
    {
        if (waiting)
        {
            waiting = false;
            owner.painted();
        }
    }

    bool waiting = false;

private:
    TestEvents& owner;
};

std::unique_ptr<TestEvents> TestEvents::fromEnvironment (Engine& engine, juce::Component& window)
{
    auto const path = juce::SystemStats::getEnvironmentVariable ("VARO_TEST_EVENTS", {});
    if (path.isEmpty())
        return {};
    auto* const file = std::fopen (path.toRawUTF8(), "a");
    if (file == nullptr)
        return {};
    return std::unique_ptr<TestEvents> (new TestEvents (file, engine, window));
}

TestEvents::TestEvents (std::FILE* f, Engine& e, juce::Component& w)
    : file (f), engine (e), window (&w), probe (std::make_unique<Probe> (*this))
{
    auto const asksPath = juce::SystemStats::getEnvironmentVariable ("VARO_TEST_ASKS", {});
    if (juce::File::isAbsolutePath (asksPath))
        asks = juce::File (asksPath);

    w.addAndMakeVisible (*probe);
    probe->setBounds (w.getLocalBounds());
    engine.rigTree.addListener (this);
    startTimer (kTickMs);
}

TestEvents::~TestEvents()
{
    stopTimer();
    engine.rigTree.removeListener (this);
    if (window != nullptr)
        window->removeChildComponent (probe.get());
    std::fclose (file);
}

bool TestEvents::productsBuilt() const
{
    if (engine.isUpdatePending())
        return false;
    for (auto const& field : rig::firstOfEachUid (rig::container (engine.rigTree, rig::FIELDS)))
    {
        auto const uid = rig::getString (field, rig::uid);
        if (engine.fieldNode (uid) == nullptr && engine.fieldErrors.count (uid) == 0)
            return false;
    }
    return true;
}

void TestEvents::timerCallback()
{
    // The paint asked for has been drawn in an earlier round of the message
    // loop, and the loop has sent it to the window system since.
    if (paintSeen)
    {
        paintSeen = false;
        say();
    }

    if (window == nullptr || ! window->isShowing())
        return;
    if (probe->getBounds() != window->getLocalBounds())
        probe->setBounds (window->getLocalBounds());

    auto ask = false;

    readAsks();

    // The transport, as the audio thread left it. A block takes a start at
    // its beginning and says where it is at its end: the beat counts from the
    // second block on after the look that saw the start.
    auto const playing = engine.clock.playing.load();
    auto const block = engine.blockCount.load();
    auto const beat = engine.clock.beatNow.load();
    if (playing != playingSeen)
    {
        write (playing ? "transport playing" : "transport stopped");
        playingSeen = playing;
        startBlock = block;
        beatSeen = -1.0;
    }
    else if (playing && block - startBlock > 1)
    {
        if (beat < beatSeen)
            write ("transport playing");
        beatSeen = beat;
    }

    // A locate, once a block after the one that took it has run (the play head
    // publishes its position at a block's end); the whole window is painted
    // after it, so the header shows the new bar.
    if (locateAsked >= 0.0 && ! locatedWanted && engine.clock.locateTo.load() < 0.0
        && engine.blockCount.load() - locateBlock > 1)
    {
        locatedWanted = true;
        window->repaint();
        ask = true;
    }

    // Products: each time the rig goes from missing some to having them all.
    auto const nowBuilt = productsBuilt();
    if (nowBuilt && ! built)
    {
        readyWanted = true;
        ask = true;
    }
    built = nowBuilt;

    // Edits, once the field sync has followed them.
    if (edits != editsSaid && edits != editsWanted && ! engine.isUpdatePending())
    {
        editsWanted = edits;
        ask = true;
    }

    // The mouse, as the program last took it.
    auto const pointer = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    if (pointer != pointerSaid && pointer != pointerWanted)
    {
        pointerWanted = pointer;
        pointerPending = true;
        ask = true;
    }

    // The status line, as it shows a text.
    if (statusShown)
    {
        auto const status = statusShown();
        if (status.first.isNotEmpty() && status != statusSaid && status != statusWanted)
        {
            statusWanted = status;
            statusPending = true;
            ask = true;
        }
    }

    if (ask)
        probe->ask();
}

void TestEvents::readAsks()
{
    if (asks == juce::File() || asks.getSize() <= asksRead)
        return;

    juce::FileInputStream in (asks);
    if (! in.openedOk() || ! in.setPosition (asksRead))
        return;
    juce::MemoryBlock more;
    in.readIntoMemoryBlock (more);
    asksRead += (juce::int64) more.getSize();
    asksPending += more.toString();

    // Whole lines only: a test's write may be caught half way.
    for (auto end = asksPending.indexOfChar ('\n'); end >= 0; end = asksPending.indexOfChar ('\n'))
    {
        take (asksPending.substring (0, end).trim());
        asksPending = asksPending.substring (end + 1);
    }
}

void TestEvents::take (juce::String const& line)
{
    auto const words = juce::StringArray::fromTokens (line, " ", {});
    if (words.size() == 2 && words[0] == "locate" && words[1].containsOnly ("0123456789."))
    {
        locateAsked = words[1].getDoubleValue();
        locateText = words[1];
        locateBlock = engine.blockCount.load();
        engine.clock.locateTo.store (locateAsked);
        return;
    }
    std::fprintf (stderr, "VARO_TEST_ASKS: not understood: %s\n", line.toRawUTF8());
}

void TestEvents::workingRigKept (int count)
{
    write ("kept " + juce::String (count));
}

void TestEvents::painted()
{
    paintSeen = true;
}

void TestEvents::say()
{
    if (readyWanted)
    {
        readyWanted = false;
        write ("ready " + juce::String (++readyCount));
    }
    if (editsWanted >= 0 && editsWanted != editsSaid)
    {
        editsSaid = editsWanted;
        write ("edit " + juce::String (editsSaid));
    }
    if (locatedWanted)
    {
        locatedWanted = false;
        write ("located " + locateText);
        locateAsked = -1.0;
    }
    if (pointerPending)
    {
        pointerPending = false;
        pointerSaid = pointerWanted;
        write ("pointer " + juce::String (pointerSaid.x) + " " + juce::String (pointerSaid.y));
    }
    if (statusPending)
    {
        statusPending = false;
        statusSaid = statusWanted;
        write ("status " + statusSaid.first.replaceCharacters ("\r\n", "  "));
    }
}

void TestEvents::write (juce::String const& line)
{
    std::fputs ((line + "\n").toRawUTF8(), file);
    std::fflush (file);
}

} // namespace varo::moravel
