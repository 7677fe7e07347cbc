// The test fakes hold logic of their own (a delivery thread, a lock-free
// recorder, a product list with its look-up rules, sounding products): these
// tests keep the later engine tests honest.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "engine/rig/MoravelRig.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "fakes/RecordingSink.h"
#include "support/AllocationCounter.h"

namespace varo::moravel::test
{
namespace
{
    // The cast picks JUCE's overload that takes a 0 to 127 velocity rather than the one that takes
    // a float from 0 to 1. Messages built here carry a time stamp of 0, which the port hub tests
    // count on when they check that the hub puts a stamp of its own on them.
    juce::MidiMessage noteOn (int note, int velocity = 100) { return juce::MidiMessage::noteOn (1, note, juce::uint8 (velocity)); }
    juce::MidiMessage noteOff (int note) { return juce::MidiMessage::noteOff (1, note); }

    // One callback as it arrived. The thread is kept beside the message because the tests tell
    // queued delivery from immediate delivery by the thread the callback ran on.
    struct Heard
    {
        juce::String port;
        juce::MidiMessage message;
        std::thread::id thread;
    };

    // Collects what a hub hands to onMessage, from whatever thread.
    struct Listener
    {
        // The callback captures this, so the listener has to stay where it is and outlive the last
        // callback. The tests declare it after the hub, which means it is destroyed first; they
        // therefore stop listening before they return.
        explicit Listener (PortHub& hub)
        {
            hub.onMessage = [this] (juce::String const& port, juce::MidiMessage const& message) {
                std::lock_guard<std::mutex> guard (lock);
                heard.push_back ({ port, message, std::this_thread::get_id() });
            };
        }

        // Returns a copy made under the lock, so a test can walk through the result while the
        // hub's thread is still free to add to the original.
        std::vector<Heard> taken()
        {
            std::lock_guard<std::mutex> guard (lock);
            return heard;
        }

        std::mutex lock;
        std::vector<Heard> heard;
    };
} // namespace

// ---------------------------------------------------------------------------
// FakePortHub

TEST (FakePortHub, DeliversOnlyOpenInputsFromItsOwnThreadWithAStamp)
{
    // Two inputs are present but only Keys is opened, so of the three messages below two count as
    // delivered and the one for Pads counts as dropped.
    FakePortHub hub ({ "Keys", "Pads" }, {});
    Listener listener (hub);
    hub.listenTo ({ "Keys" });

    hub.deliver ("Keys", noteOn (60));
    hub.deliver ("Pads", noteOn (61));
    hub.deliver ("Keys", noteOff (60));
    // Deliveries happen on another thread, so the queue has to be worked off before the listener
    // is read; without this the size check would race with the hub.
    hub.flush();

    auto const heard = listener.taken();
    ASSERT_EQ (heard.size(), 2u);
    for (auto const& h : heard)
    {
        EXPECT_EQ (h.port, "Keys");
        EXPECT_GT (h.message.getTimeStamp(), 0.0);
        EXPECT_NE (h.thread, std::this_thread::get_id());
    }
    EXPECT_TRUE (heard[0].message.isNoteOn());
    EXPECT_TRUE (heard[1].message.isNoteOff());
    EXPECT_EQ (hub.delivered(), 2);
    EXPECT_EQ (hub.dropped(), 1);
    // Closes the inputs while the listener is still alive, since its destructor runs before the
    // hub's.
    hub.listenTo ({});
}

TEST (FakePortHub, OpensExactlyThePresentInputsListed)
{
    struct Case
    {
        juce::StringArray present, listed, open;
    };
    // Each row gives the inputs that exist, the list asked for and the inputs expected to be open
    // afterwards. In the second row B is present and Gone is not, so only B opens.
    Case const cases[] = {
        { { "A", "B" }, { "A", "B" }, { "A", "B" } },
        { { "A", "B" }, { "B", "Gone" }, { "B" } },         // absent names are ignored
        { { "A", "A", "B" }, { "A", "A" }, { "A" } },       // one port per name
        { { "A", "B" }, { "a" }, {} },                      // names compare exactly
        { { "A", "B" }, {}, {} },                           // an empty list closes all
    };
    for (auto const& c : cases)
    {
        FakePortHub hub (c.present, {});
        // Opening A and B first means the second call must also close what its list leaves out.
        // With the last row's empty list, both inputs go from open to closed.
        hub.listenTo ({ "A", "B" });
        hub.listenTo (c.listed);
        EXPECT_EQ (hub.listening(), c.open) << c.listed.joinIntoString (",");
        // The hub remembers the list as it was asked for, absent and repeated names included,
        // while listening() reports only what is really open. An empty list counts as a call too,
        // so the history holds two entries for each row.
        EXPECT_EQ (hub.lastListen(), c.listed);
        EXPECT_EQ (hub.listenHistory().size(), 2u);
    }

    FakePortHub hub ({ "A", "B" }, {});
    hub.listenTo ({ "A", "B" });
    hub.setInputs ({ "B" });
    EXPECT_EQ (hub.listening(), juce::StringArray { "B" }); // an unplugged input closes
    hub.setInputs ({ "A", "B" });
    EXPECT_EQ (hub.listening(), juce::StringArray { "B" }); // and stays closed until asked again
}

TEST (FakePortHub, NothingArrivesOnceListeningStopped)
{
    FakePortHub hub ({ "Keys" }, {});
    // The flag is raised only after listenTo has returned, so a callback that sees it set must
    // have come too late. Both variables are atomic because the callback reads and counts on the
    // hub's thread while the test writes and reads here.
    std::atomic<bool> closed { false };
    std::atomic<int> late { 0 };
    hub.onMessage = [&] (juce::String const&, juce::MidiMessage const&) {
        if (closed.load())
            ++late;
    };
    hub.listenTo ({ "Keys" });
    // A long queue makes it likely that deliveries are still under way when listening stops. The
    // remainder keeps the note numbers in MIDI's range of 0 to 127.
    for (int i = 0; i < 2000; ++i)
        hub.deliver ("Keys", noteOn (i % 128));
    hub.listenTo ({});
    closed = true;
    hub.flush();
    EXPECT_EQ (late.load(), 0);
    // How many messages get through before the close depends on timing, so only the sum is fixed:
    // each of the 2000 is either delivered or dropped, and none is lost from the count.
    EXPECT_EQ (hub.delivered() + hub.dropped(), 2000);
}

TEST (FakePortHub, DeliverNowStampsOnlyUnstampedMessages)
{
    FakePortHub hub ({ "Keys" }, {});
    Listener listener (hub);
    EXPECT_FALSE (hub.deliverNow ("Keys", noteOn (60))); // not listened to yet
    hub.listenTo ({ "Keys" });
    auto scripted = noteOn (61);
    // A stamp set beforehand must come through unchanged, so that a test can script exact times.
    // Note 62 below has a stamp of 0 and must be given one by the hub.
    scripted.setTimeStamp (12.5);
    EXPECT_TRUE (hub.deliverNow ("Keys", scripted));
    EXPECT_TRUE (hub.deliverNow ("Keys", noteOn (62)));

    auto const heard = listener.taken();
    ASSERT_EQ (heard.size(), 2u);
    // Unlike deliver, deliverNow calls back on the caller's own thread, so no flush is needed
    // before reading. The refused note 60 never reached the listener, which leaves two entries.
    EXPECT_EQ (heard[0].thread, std::this_thread::get_id());
    EXPECT_EQ (heard[0].message.getTimeStamp(), 12.5);
    EXPECT_GT (heard[1].message.getTimeStamp(), 0.0);
    hub.listenTo ({});
}

TEST (FakePortHub, OpensOneRecordingSinkPerCallOnPresentOutputs)
{
    FakePortHub hub ({}, { "Synth", "Drums" });
    // Output names are matched exactly, so a name that differs only in case yields null just like
    // an absent one. The failed requests still appear in openRequests, in the order they were
    // made.
    EXPECT_EQ (hub.openOutput ("Gone"), nullptr);
    EXPECT_EQ (hub.openOutput ("synth"), nullptr);

    auto first = hub.openOutput ("Synth");
    auto second = hub.openOutput ("Synth");
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (hub.openRequests(), (juce::StringArray { "Gone", "synth", "Synth", "Synth" }));
    EXPECT_EQ (hub.openSinks ("Synth"), 2);

    juce::MidiBuffer block;
    block.addEvent (noteOn (64), 7);
    first->send (block, 48000.0, 12.0);
    // Destroying the first sink marks its log closed and lowers the count of open sinks to 1. The
    // hub still hands out that log, so a test can look at what was sent after the engine has let
    // go of the output.
    first.reset();

    // The logs come in the order the sinks were opened, one for each successful call, even though
    // both sinks share a port name. Only the first one was sent a block, so the second stays
    // empty.
    auto const logs = hub.sinksOn ("Synth");
    ASSERT_EQ (logs.size(), 2u);
    EXPECT_TRUE (logs[0]->closed());
    EXPECT_FALSE (logs[1]->closed());
    EXPECT_EQ (hub.openSinks ("Synth"), 1);
    ASSERT_EQ (logs[0]->size(), 1); // still readable after the sink went
    EXPECT_EQ (logs[0]->event (0).samplePosition, 7);
    EXPECT_EQ (logs[1]->size(), 0);
}

// ---------------------------------------------------------------------------
// RecordingSink

TEST (FakeRecordingSink, RecordsWithoutAllocatingAndCountsWhatDoesNotFit)
{
    // There is room for four events and six are sent: the three of the first block and the first
    // of the second are kept, and the last two only raise the overflow count.
    RecordingSink sink ("Out", 4);
    bool destroyedCalled = false;

    juce::uint8 const sysex[] = { 0xf0, 0x7d, 0x01, 0x02, 0x03, 0xf7 };
    juce::MidiBuffer first, second;
    first.addEvent (noteOn (60, 90), 0);
    first.addEvent (juce::MidiMessage::midiClock(), 3);
    first.addEvent (sysex, int (sizeof (sysex)), 5);
    second.addEvent (noteOff (60), 1);
    second.addEvent (noteOn (62), 2);
    second.addEvent (noteOn (64), 3);

    {
        // The blocks are built before this line because filling a MidiBuffer allocates. Within the
        // scope only the two sends are measured, the second of which also runs into the full log.
        CountAllocations allocations;
        sink.send (first, 48000.0, 20.0);
        sink.send (second, 44100.0, 0.0);
        EXPECT_EQ (allocations.count(), 0u);
    }

    auto const& log = sink.log();
    EXPECT_EQ (log.port(), "Out");
    EXPECT_EQ (log.sends(), 2);
    EXPECT_EQ (log.size(), 4);
    EXPECT_EQ (log.overflow(), 2);

    auto const events = log.events();
    EXPECT_EQ (events[0].size, 3);
    EXPECT_EQ (events[0].bytes[2], 90);
    EXPECT_EQ (events[0].lateMs, 20.0);
    EXPECT_EQ (events[1].size, 1);
    EXPECT_EQ (events[1].samplePosition, 3);
    EXPECT_EQ (events[2].size, int (sizeof (sysex)));
    // Sends are numbered from 0, so the note-off, the fourth event kept, belongs to send 1 and
    // carries that send's sample rate of 44100.
    EXPECT_EQ (events[3].send, 1);
    EXPECT_EQ (events[3].sampleRate, 44100.0);

    auto const messages = log.messages();
    ASSERT_EQ (messages.size(), 4u);
    EXPECT_TRUE (messages[1].isMidiClock());
    EXPECT_TRUE (messages[2].isSysEx());
    // The message is 6 bytes long; JUCE leaves the opening 0xf0 and the closing 0xf7 out of the
    // data size, which gives 4.
    EXPECT_EQ (messages[2].getSysExDataSize(), 4);
    EXPECT_TRUE (messages[3].isNoteOff());

    auto shared = sink.sharedLog();
    {
        // A second sink on the same log closes it when it is destroyed at the end of this scope,
        // although the first sink still exists. The cast is needed because sharedLog gives out a
        // pointer to a const log.
        RecordingSink other (std::const_pointer_cast<SinkLog> (shared));
        other.onDestroyed = [&] { destroyedCalled = true; };
    }
    EXPECT_TRUE (destroyedCalled);
    EXPECT_TRUE (shared->closed());
}

TEST (FakeRecordingSink, DropsTheBytesOfLongMessagesWhenThePoolIsFull)
{
    // The pool holds 8 bytes. The first 6-byte message leaves 2, so the second one does not fit:
    // it is still recorded as an event with its opening byte, but with no place in the pool.
    auto log = std::make_shared<SinkLog> ("Out", 8, 8);
    RecordingSink sink (log);
    juce::uint8 const sysex[] = { 0xf0, 0x7d, 0x01, 0x02, 0x03, 0xf7 };
    juce::MidiBuffer block;
    block.addEvent (sysex, int (sizeof (sysex)), 0);
    block.addEvent (sysex, int (sizeof (sysex)), 1);
    sink.send (block, 48000.0, 0.0);

    EXPECT_EQ (log->size(), 2);
    // The count goes up by one for each message whose bytes were dropped, not by the 6 bytes
    // themselves. Such an event cannot be rebuilt, so messages() returns one message although
    // size() is 2.
    EXPECT_EQ (log->droppedBytes(), 1);
    EXPECT_EQ (log->event (1).poolOffset, -1);
    EXPECT_EQ (log->event (1).bytes[0], 0xf0);
    EXPECT_EQ (log->messages().size(), 1u);
}

// ---------------------------------------------------------------------------
// FakeMaker

TEST (FakeMaker, ListsOneProductPerNameInByteOrder)
{
    struct Expected
    {
        char const* name;
        juce::String kind;
        bool takesMidi, isMidiTool;
        int ins, outs;
    };
    // The rows stand in the order products() must return them, because the loop below compares by
    // position.
    Expected const expected[] = {
        { "VARO BROKEN", rig::kInstrument, true, false, 0, 2 },
        { "VARO MONO", rig::kInstrument, true, false, 0, 1 },
        { "VARO NOTES", rig::kMidiTool, true, true, 0, 0 },
        { "VARO STEREO FX", rig::kEffect, false, false, 4, 2 },
        { "VARO TONE", rig::kInstrument, true, false, 0, 2 },
    };

    FakeMaker maker;
    maker.addBuiltIn ("VARO TONE", "AudioUnit"); // a second format: still one entry
    auto const list = maker.products();
    ASSERT_EQ (list.size(), std::size (expected));
    for (size_t i = 0; i < list.size(); ++i)
    {
        auto const& p = list[i];
        auto const& e = expected[i];
        EXPECT_EQ (p.name, e.name);
        EXPECT_EQ (p.kind, e.kind) << e.name;
        EXPECT_EQ (p.takesMidi, e.takesMidi) << e.name;
        EXPECT_EQ (p.isMidiTool, e.isMidiTool) << e.name;
        EXPECT_EQ (p.ins, e.ins) << e.name;
        EXPECT_EQ (p.outs, e.outs) << e.name;
        EXPECT_TRUE (p.identifier.startsWith (p.format + "-" + p.name + "-")) << p.identifier;
    }
    // Of the two formats of VARO TONE, the listed entry is the AudioUnit one. The look-up test
    // relies on the same choice when no format is preferred.
    EXPECT_EQ (list.back().format, "AudioUnit");
    EXPECT_EQ (list.front().format, "VST3");

    FakeMaker empty { FakeMaker::Empty {} };
    EXPECT_TRUE (empty.products().empty());
}

TEST (FakeMaker, FindFollowsThePreferredFormatAndExactNames)
{
    struct Case
    {
        char const* name;
        char const* format;
        bool found;
        char const* formatFound;
    };
    // A preferred format decides only between the formats a product has; VARO MONO has just VST3,
    // so asking for AudioUnit still finds it. Names must match in full, so a difference in case, a
    // trailing space or a mere beginning finds nothing.
    Case const cases[] = {
        { "VARO TONE", "VST3", true, "VST3" },
        { "VARO TONE", "AudioUnit", true, "AudioUnit" },
        { "VARO TONE", "", true, "AudioUnit" },      // any: the listed one
        { "VARO MONO", "AudioUnit", true, "VST3" },  // the format it has
        { "VARO MONO", "", true, "VST3" },
        { "varo tone", "", false, "" },
        { "VARO TONE ", "VST3", false, "" },
        { "VARO", "", false, "" },
    };

    FakeMaker maker;
    maker.addBuiltIn ("VARO TONE", "AudioUnit");
    for (auto const& c : cases)
    {
        ProductInfo result;
        // A marker value, so that a failed look-up can be shown to leave the caller's result as it
        // was.
        result.name = "untouched";
        EXPECT_EQ (maker.find (c.name, c.format, result), c.found) << c.name << " / " << c.format;
        if (c.found)
        {
            EXPECT_EQ (result.name, c.name);
            EXPECT_EQ (result.format, c.formatFound) << c.name << " / " << c.format;
        }
        else
        {
            EXPECT_EQ (result.name, "untouched");
        }
    }
}

TEST (FakeMaker, MakeFollowsTheIdentifierThenTheName)
{
    FakeMaker maker;
    ProductInfo tone, mono;
    ASSERT_TRUE (maker.find ("VARO TONE", "VST3", tone));
    ASSERT_TRUE (maker.find ("VARO MONO", "VST3", mono));

    juce::String error;
    // The identifier belongs to VARO TONE and the name to VARO MONO. The instance made is a VARO
    // TONE, which shows that a known identifier wins over the name.
    auto byIdentifier = tone;
    byIdentifier.name = "VARO MONO";
    auto made = maker.make (byIdentifier, 48000.0, 256, error);
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getName(), "VARO TONE");
    EXPECT_EQ (made->getSampleRate(), 48000.0);
    EXPECT_EQ (made->getBlockSize(), 256);
    EXPECT_EQ (made->getPluginDescription().createIdentifierString(), tone.identifier);

    auto byName = mono;
    // An identifier that matches nothing makes the maker fall back to the name, so a product
    // stored with an outdated identifier can still be made.
    byName.identifier = "VST3-VARO MONO-gone";
    made = maker.make (byName, 44100.0, 512, error);
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getName(), "VARO MONO");
    EXPECT_EQ (maker.made(), 2);
    EXPECT_EQ (maker.made ("VARO MONO"), 1);

    ProductInfo unknown;
    unknown.name = "VARO NOTHING";
    // With neither a known identifier nor a known name, make returns null and gives its reason in
    // error. The count of products made stays at 2, since only successes are counted.
    EXPECT_EQ (maker.make (unknown, 44100.0, 512, error), nullptr);
    EXPECT_EQ (error, FakeMaker::unknownText());
    EXPECT_EQ (maker.made(), 2);
}

TEST (FakeMaker, FailsToLoadWhenAskedTo)
{
    FakeMaker maker;
    ProductInfo broken;
    ASSERT_TRUE (maker.find ("VARO BROKEN", "", broken));

    juce::String error;
    EXPECT_EQ (maker.make (broken, 44100.0, 512, error), nullptr);
    EXPECT_EQ (error, "the fake refuses to load");

    maker.letLoad ("VARO BROKEN");
    error.clear();
    EXPECT_NE (maker.make (broken, 44100.0, 512, error), nullptr);
    EXPECT_TRUE (error.isEmpty());

    maker.failToLoad ("VARO BROKEN", {});
    // The text put in here must be gone after the call: a failure without a reason empties the
    // error, so a caller never shows one left over from before.
    error = "before";
    EXPECT_EQ (maker.make (broken, 44100.0, 512, error), nullptr);
    EXPECT_TRUE (error.isEmpty()); // a failure may come without a reason

    maker.remove ("VARO BROKEN");
    EXPECT_FALSE (maker.find ("VARO BROKEN", "", broken));
    EXPECT_EQ (maker.products().size(), 4u);

    // The failed look-up above left broken untouched, so it still holds a complete description to
    // start from. The new name sorts before VARO MONO, now the first entry, which is why the
    // custom product is expected at the front.
    auto custom = broken;
    custom.name = "VARO CUSTOM";
    custom.identifier = "custom";
    maker.addProduct (custom, [] { return makeFakeTone ("VARO CUSTOM"); });
    EXPECT_EQ (maker.products().front().name, "VARO CUSTOM");
    EXPECT_NE (maker.make (custom, 44100.0, 512, error), nullptr);
    EXPECT_EQ (maker.made ("VARO CUSTOM"), 1);
}

// ---------------------------------------------------------------------------
// The products

class FakeProductEach : public ::testing::TestWithParam<char const*>
{
protected:
    // Makes the product named by the test parameter through the maker, in whatever format is
    // listed, and returns it as a FakeProduct so that the tests can reach members such as
    // stateText and blocksProcessed. The instance has to be a FakeProduct, which the expectation
    // checks.
    std::unique_ptr<FakeProduct> make()
    {
        ProductInfo info;
        EXPECT_TRUE (maker.find (GetParam(), "", info));
        juce::String error;
        auto instance = maker.make (info, 48000.0, 256, error);
        auto* product = dynamic_cast<FakeProduct*> (instance.get());
        EXPECT_NE (product, nullptr);
        // Gives up the base pointer's ownership so that the returned pointer is the only owner;
        // otherwise both would delete the same object.
        instance.release();
        return std::unique_ptr<FakeProduct> (product);
    }

    FakeMaker maker;
};

TEST_P (FakeProductEach, StateSurvivesASaveAndRestore)
{
    auto original = make();
    original->stateText = "saved";
    auto const params = original->getParameters();
    ASSERT_GE (params.size(), 2);
    // Moves each parameter to the other side of the middle, so its value always differs from its
    // default: a default of 1 becomes 0.25 and a default of 0 becomes 0.75. A restore that did
    // nothing would therefore be noticed.
    for (auto* p : params)
        p->setValueNotifyingHost (p->getDefaultValue() > 0.5f ? 0.25f : 0.75f);

    juce::MemoryBlock state;
    original->getStateInformation (state);

    auto restored = make();
    restored->setStateInformation (state.getData(), int (state.getSize()));
    EXPECT_EQ (restored->stateText, "saved");
    for (int i = 0; i < params.size(); ++i)
        EXPECT_FLOAT_EQ (restored->getParameters()[i]->getValue(), params[i]->getValue()) << params[i]->getName (32);

    // Another product's state is not taken.
    auto other = juce::String (GetParam()) == "VARO TONE" ? makeFakeNotes() : makeFakeTone();
    juce::MemoryBlock foreign;
    other->getStateInformation (foreign);
    // A new instance with an empty stateText is given the state of a different product. The text
    // must still be empty afterwards, so the state of one kind cannot leak into another.
    auto fresh = make();
    fresh->setStateInformation (foreign.getData(), int (foreign.getSize()));
    EXPECT_TRUE (fresh->stateText.isEmpty());
}

TEST_P (FakeProductEach, ProcessesWithoutAllocating)
{
    auto product = make();
    product->enableAllBuses();
    product->prepareToPlay (48000.0, 256);
    // processBlock works in place, so the buffer needs as many channels as the larger of the two
    // sides. The side chain counts as well, because the buses were enabled first; VARO NOTES has
    // no channels and gets the minimum of 2.
    juce::AudioBuffer<float> buffer (std::max (2, std::max (product->getTotalNumInputChannels(),
                                                            product->getTotalNumOutputChannels())),
                                     256);
    buffer.clear();
    juce::MidiBuffer midi;
    // Reserves room before the counting starts, so that a product writing its events back into
    // this buffer does not have to make it grow.
    midi.ensureSize (1024);
    midi.addEvent (noteOn (60), 0);
    midi.addEvent (noteOff (60), 200);

    CountAllocations allocations;
    for (int i = 0; i < 4; ++i)
        product->processBlock (buffer, midi);
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_EQ (product->blocksProcessed(), 4);
}

INSTANTIATE_TEST_SUITE_P (Fake, FakeProductEach,
                          ::testing::Values ("VARO TONE", "VARO STEREO FX", "VARO MONO", "VARO NOTES"),
                          [] (auto const& info) {
                              // GoogleTest allows only letters, digits and underscores in these
                              // names, so the common prefix and the spaces go: VARO STEREO FX
                              // becomes STEREOFX.
                              return juce::String (info.param).fromFirstOccurrenceOf ("VARO ", false, false)
                                  .removeCharacters (" ").toStdString();
                          });

TEST (FakeProducts, ToneSoundsASineOnlyWhileTheNoteIsHeld)
{
    auto tone = makeFakeTone();
    // prepareToPlay alone does not set what getSampleRate and getBlockSize return in JUCE; this
    // call does.
    tone->setRateAndBufferSizeDetails (48000.0, 256);
    tone->prepareToPlay (48000.0, 256);
    tone->setParameter ("level", 0.5f);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (69, 127), 10);
    midi.addEvent (noteOff (69), 100);
    tone->processBlock (buffer, midi);

    EXPECT_TRUE (midi.isEmpty());
    for (int i = 0; i < 256; ++i)
    {
        // Note 69 is 440 Hz. The sine starts at phase 0 on the note-on's own sample and ends just
        // before the note-off's: sample 10 is 0, sample 37 is close to the peak of 0.25, sample 99
        // still sounds and sample 100 is 0.
        auto const expected = i >= 10 && i < 100
                                  ? 0.25 * std::sin (6.283185307179586 * 440.0 * (i - 10) / 48000.0)
                                  : 0.0;
        ASSERT_NEAR (buffer.getSample (0, i), expected, 1e-5) << i;
        ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
    }
}

TEST (FakeProducts, StereoFxScalesTheInputAndMixesTheSideChain)
{
    auto fx = makeFakeStereoFx();
    fx->setRateAndBufferSizeDetails (48000.0, 64);
    fx->prepareToPlay (48000.0, 64);
    EXPECT_EQ (fx->getTotalNumInputChannels(), 4);
    fx->setParameter ("gain", 2.0f);

    juce::AudioBuffer<float> buffer (4, 64);
    juce::MidiBuffer midi;
    // Puts 0.5 on the main pair and 0.25 on the side chain pair. It runs before each block because
    // the effect writes its output over the input.
    auto fill = [&] {
        for (int ch = 0; ch < 4; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), ch < 2 ? 0.5f : 0.25f, 64);
    };
    fill();
    fx->processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 5), 1.0f);  // the side chain is ignored by default

    fx->setParameter ("side", 1.0f);
    fill();
    fx->processBlock (buffer, midi);
    // The main input gives 0.5 times the gain of 2, which is 1.0, and the side chain adds 0.25
    // times its own amount of 1. The gain does not apply to the side chain; if it did, the sum
    // would be 1.5.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 5), 1.25f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 63), 1.25f);
}

TEST (FakeProducts, NotesTransposesAndReleasesWhatItSent)
{
    auto notes = makeFakeNotes();
    EXPECT_TRUE (notes->isMidiEffect());
    notes->prepareToPlay (48000.0, 64);
    // With 12 semitones added, note 60 becomes 72 and keeps its position, while note 120 would
    // become 132, above MIDI's limit of 127. The controller is not a note and passes, so two
    // events remain.
    notes->setParameter ("transpose", 12.0f);

    juce::AudioBuffer<float> buffer (0, 64);
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (60), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 99), 4);
    midi.addEvent (noteOn (120), 5); // would leave the range: dropped
    notes->processBlock (buffer, midi);

    std::vector<juce::MidiMessage> out;
    for (auto const m : midi)
        out.push_back (m.getMessage());
    ASSERT_EQ (out.size(), 2u);
    EXPECT_EQ (out[0].getNoteNumber(), 72);
    EXPECT_EQ (out[0].getTimeStamp(), 3.0);
    EXPECT_TRUE (out[1].isController());

    // Changes the transposition while the note is held. The release must go to 72, the key that
    // was sent, and not to 60, or the receiver would be left with a hanging note.
    notes->setParameter ("transpose", 0.0f);
    midi.clear();
    midi.addEvent (noteOff (60), 0);
    notes->processBlock (buffer, midi);
    ASSERT_EQ (midi.getNumEvents(), 1);
    auto const off = (*midi.begin()).getMessage();
    EXPECT_TRUE (off.isNoteOff());
    EXPECT_EQ (off.getNoteNumber(), 72); // the note that went out
}

} // namespace varo::moravel::test
