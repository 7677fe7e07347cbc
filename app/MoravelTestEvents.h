#pragma once

// What the program says to a test that drives its window.
//
// With VARO_TEST_EVENTS naming a file, the program appends one line to it for
// each of these, each written only once the window has painted after it:
//
//   ready <n>          every field of the rig has its product built (or its
//                      error), for the n-th time: after the start, and after
//                      each change that adds or removes elements of the rig
//                      (another rig opened among them)
//   edit <n>           the rig tree has changed n times in all, and the field
//                      sync has followed the latest change
//   kept <n>           the working rig has been written as the rig changed,
//                      for the n-th time (said at once, painted or not)
//   pointer <x> <y>    the last mouse position the program has taken from the
//                      window system (screen pixels): everything sent to the
//                      program before that move has been handled
//   status <text>      the status line shows that text (a new text, or the
//                      same said again), painted; said once per text shown
//   transport playing  the transport has started, or started again from an
//                      earlier beat since the last look (a stop and a start
//                      between two looks, 15 ms apart); said at once
//   transport stopped  the transport has stopped; said at once
//
//   located <beats>    the play head has taken a locate that the test asked
//                      for (below), and the whole window has painted after it
//
// With VARO_TEST_ASKS naming a file, the program reads each whole line that a
// test appends to it:
//
//   locate <beats>     the play position moves there, as a song position
//                      from the followed MIDI input would move it
//
// A window test waits for these lines instead of sleeping, and asks instead
// of playing its way to a place. Without the variables nothing of this exists.

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel
{
class Engine;

class TestEvents final : private juce::Timer,
                         private juce::ValueTree::Listener
{
public:
    /** The events for a window, when VARO_TEST_EVENTS names a file that can be
        opened; null otherwise. */
    static std::unique_ptr<TestEvents> fromEnvironment (Engine& engine, juce::Component& window);

    ~TestEvents() override;

    /** The working rig was written for the count-th time. */
    void workingRigKept (int count);

    /** The text the status line shows and the moment it was said (the
        application puts in the main component's). */
    std::function<std::pair<juce::String, juce::uint32>()> statusShown;

private:
    TestEvents (std::FILE* file, Engine& engine, juce::Component& window);

    class Probe;

    void timerCallback() override;
    void painted();
    void say();
    void write (juce::String const& line);
    bool productsBuilt() const;
    void readAsks();
    void take (juce::String const& ask);

    void valueTreePropertyChanged (juce::ValueTree&, juce::Identifier const&) override { ++edits; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { reshaped(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { reshaped(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { ++edits; }
    void valueTreeRedirected (juce::ValueTree&) override { reshaped(); }

    /** A change that may add fields: the products are counted again. */
    void reshaped()
    {
        ++edits;
        built = false;
    }

    std::FILE* file;
    Engine& engine;
    juce::Component::SafePointer<juce::Component> window;
    std::unique_ptr<Probe> probe;

    bool paintSeen = false;
    bool built = false;
    int readyCount = 0;
    bool readyWanted = false;
    juce::int64 edits = 0;
    juce::int64 editsSaid = 0;
    juce::int64 editsWanted = -1;
    juce::Point<int> pointerSaid { -1, -1 };
    juce::Point<int> pointerWanted { -1, -1 };
    bool pointerPending = false;
    bool playingSeen = false;
    int startBlock = 0;
    double beatSeen = -1.0;
    std::pair<juce::String, juce::uint32> statusSaid;
    std::pair<juce::String, juce::uint32> statusWanted;
    bool statusPending = false;

    juce::File asks;
    juce::int64 asksRead = 0;
    juce::String asksPending;
    double locateAsked = -1.0;
    juce::String locateText;  // as the test wrote it, to be said back
    int locateBlock = 0;
    bool locatedWanted = false;

    JUCE_DECLARE_NON_COPYABLE (TestEvents)
};

} // namespace varo::moravel
