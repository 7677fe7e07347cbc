// The MIDI input path under load: 100,000 mixed messages go through
// Engine::takePortMessage on an input thread while an audio thread renders
// blocks of 512 and this thread takes the control changes every 33 ms, as the
// engine's timer does.
//
// The audio thread keeps to a block clock four times faster than real time,
// and the input sends 40 messages every millisecond: in the audio's own time
// that is about 107 messages a block, some thirty times what a MIDI cable
// carries. (Rendering without any pause is no audio device: the audio thread
// would take the rivers' locks hundreds of thousands of times a second.)
//
// It prints the time per message, the time per block at the 50th and 99th
// percentile (idle and under input), the heap allocations made on the input
// thread, and checks that nothing was lost below the control change queue's
// limit: every control change reached the queue in order, and every message
// that is not timing reached the product behind the input's river. Last it
// sends control changes past the queue's limit to show what is dropped there.
//
// Exit code 0 when nothing was lost, 1 otherwise.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <juce_events/juce_events.h>

#include "engine/MoravelEngine.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "support/AllocationCounter.h"

using namespace varo::moravel;

namespace
{
    using Steady = std::chrono::steady_clock;

    constexpr int kMessages = 100000;
    constexpr int kBlock = 512;
    constexpr double kRate = 48000.0;
    constexpr double kSpeedUp = 4.0;           // blocks come this much faster than in real time
    constexpr int kMessagesPerMs = 40;
    constexpr int kTimerMs = 33;
    constexpr int kIdleBlocks = 1000;
    constexpr int kFlood = 600;                // control changes nobody takes
    constexpr int kHoldBackAt = 500;           // control changes waiting at which the input waits for the timer

    double microsSince (Steady::time_point start)
    {
        return std::chrono::duration<double, std::micro> (Steady::now() - start).count();
    }

    /** What reached the product behind the input's river. */
    std::atomic<long long> counted { 0 };

    /** A MIDI tool that counts what it is given and passes nothing on. */
    class CountingTool final : public test::FakeProduct
    {
    public:
        CountingTool() : FakeProduct ("VARO COUNTER", rig::kMidiTool, BusesProperties()) {}

        using AudioProcessor::processBlock;

        bool acceptsMidi() const override { return true; }
        bool producesMidi() const override { return true; }
        bool isMidiEffect() const override { return true; }
        bool isBusesLayoutSupported (BusesLayout const& layout) const override
        {
            return layout.getMainInputChannels() == 0 && layout.getMainOutputChannels() == 0;
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            buffer.clear();
            counted.fetch_add (midi.getNumEvents());
            midi.clear();
        }
    };

    /** Message i of the mix: notes on and off, controllers, pitch bend,
        pressure, program changes, clock, active sensing, now and then a
        system exclusive. `timing` marks a message the path keeps from the
        rivers, `control` one it queues for the timer. */
    juce::MidiMessage mixed (int i, bool& timing, bool& control)
    {
        auto const key = (i / 10) % 128;
        auto const channel = (i / 10) % 16 + 1;
        timing = false;
        control = false;

        switch (i % 10)
        {
            case 0:  return juce::MidiMessage::noteOn (channel, key, (juce::uint8) 100);
            case 1:  control = true; return juce::MidiMessage::controllerEvent (channel, 1, i % 128);
            case 2:  return juce::MidiMessage::pitchWheel (channel, (i * 37) % 16384);
            case 3:  timing = true; return juce::MidiMessage::midiClock();
            case 4:  return juce::MidiMessage::noteOff (channel, key);
            case 5:  return juce::MidiMessage::channelPressureChange (channel, i % 128);
            case 6:  control = true; return juce::MidiMessage::controllerEvent (channel, 74, (i / 7) % 128);
            case 7:  return juce::MidiMessage::aftertouchChange (channel, key, i % 128);
            case 8:  return juce::MidiMessage::programChange (channel, (i / 10) % 8);
            default:
                if (i % 1000 == 999)
                {
                    juce::uint8 const body[] = { 0x7D, 0x01, (juce::uint8) ((i / 1000) % 128) };
                    return juce::MidiMessage::createSysExMessage (body, (int) sizeof (body));
                }
                timing = true;
                return juce::MidiMessage (0xFE);
        }
    }

    double percentile (std::vector<double> values, double p)
    {
        if (values.empty())
            return 0.0;
        std::sort (values.begin(), values.end());
        auto const index = std::min (values.size() - 1, (size_t) (p / 100.0 * (double) values.size()));
        return values[index];
    }

    double mean (std::vector<double> const& values)
    {
        double sum = 0.0;
        for (auto v : values)
            sum += v;
        return values.empty() ? 0.0 : sum / (double) values.size();
    }

    /** Takes the control changes waiting, as the timer does; counts them and
        checks them against what was sent, in order. */
    struct Taker
    {
        long long taken = 0;
        long long wrong = 0;

        void take (Engine& engine, std::vector<Engine::CCEntry> const* sent)
        {
            int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
            engine.ccQueue.prepareToRead (engine.ccQueue.getNumReady(), start1, size1, start2, size2);
            auto const check = [&] (Engine::CCEntry const& e)
            {
                if (sent != nullptr)
                {
                    if (taken >= (long long) sent->size())
                        ++wrong;
                    else if (auto const& want = (*sent)[(size_t) taken];
                             want.channel != e.channel || want.number != e.number || want.value != e.value)
                        ++wrong;
                }
                ++taken;
            };
            for (int i = 0; i < size1; ++i)
                check (engine.ccSlots[(size_t) (start1 + i)]);
            for (int i = 0; i < size2; ++i)
                check (engine.ccSlots[(size_t) (start2 + i)]);
            engine.ccQueue.finishedRead (size1 + size2);
        }
    };

    /** Renders blocks on a block clock until told to stop, timing each. */
    struct Renderer
    {
        explicit Renderer (Engine& e) : engine (e) { times.reserve (1 << 20); }

        void start()
        {
            running = true;
            thread = std::thread ([this] { run(); });
        }

        void stop()
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }

        void run()
        {
            juce::AudioBuffer<float> io (2, kBlock);
            juce::MidiBuffer midi;
            auto const period = std::chrono::duration_cast<Steady::duration> (
                std::chrono::duration<double> (kBlock / kRate / kSpeedUp));
            auto next = Steady::now();
            auto previous = next;
            while (running.load())
            {
                io.clear();
                auto const t0 = Steady::now();
                longestGapUs = std::max (longestGapUs, std::chrono::duration<double, std::micro> (t0 - previous).count());
                previous = t0;
                engine.processBlock (io, midi);
                if (times.size() < times.capacity())
                    times.push_back (microsSince (t0));
                blocks.fetch_add (1);

                next += period;
                if (next < Steady::now())
                    next = Steady::now();  // late: no catching up in a burst
                std::this_thread::sleep_until (next);
            }
        }

        Engine& engine;
        std::vector<double> times;
        double longestGapUs = 0.0;  // between the starts of two blocks
        std::atomic<bool> running { false };
        std::atomic<long long> blocks { 0 };
        std::thread thread;
    };

    /** Lets the audio thread render until the product has counted `events`
        (at most five seconds), then a little longer. */
    void settle (long long events)
    {
        auto const start = Steady::now();
        while (counted.load() < events && microsSince (start) < 5e6)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juceRunning;

    test::FakeMaker maker;
    auto const counterInfo = test::infoFromDescription (test::describeFake ("VARO COUNTER", rig::kMidiTool, 0, 0),
                                                        rig::kMidiTool);
    maker.addProduct (counterInfo, [] { return std::make_unique<CountingTool>(); });

    juce::String const keys { "KEYS" };
    test::FakePortHub hub ({ keys }, {});
    auto engine = std::make_unique<Engine> (maker, hub);

    // A counter behind the input's own river, and a sounding instrument fed by every input.
    auto const counter = engine->addField (counterInfo);
    engine->addGate (rig::kMidi, "midiin:KEYS", "field:" + counter);
    ProductInfo tone;
    maker.find ("VARO TONE", {}, tone);
    engine->addField (tone);

    engine->prepareToPlay (kRate, kBlock);
    if (engine->fieldNode (counter) == nullptr || engine->riverNodes.count ("KEYS") == 0)
    {
        std::printf ("the rig did not build\n");
        return 1;
    }

    // 1. Idle: blocks with no input at all.
    Renderer renderer (*engine);
    renderer.start();
    while (renderer.blocks.load() < kIdleBlocks)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    renderer.stop();
    auto const idleTimes = renderer.times;
    renderer.times.clear();
    renderer.longestGapUs = 0.0;

    // 2. Under input.
    std::vector<juce::MidiMessage> messages;
    std::vector<Engine::CCEntry> sentControls;
    messages.reserve (kMessages);
    long long forRivers = 0;
    for (int i = 0; i < kMessages; ++i)
    {
        bool timing = false, control = false;
        messages.push_back (mixed (i, timing, control));
        if (! timing)
            ++forRivers;
        if (control)
        {
            auto const* d = messages.back().getRawData();
            sentControls.push_back ({ (d[0] & 0x0F) + 1, d[1], d[2] });
        }
    }

    std::vector<double> perMessage;
    perMessage.reserve (kMessages);
    std::atomic<bool> inputDone { false };
    std::atomic<int> mostWaiting { 0 };
    std::size_t inputAllocations = 0;
    int heldBack = 0;
    auto const countedBefore = counted.load();

    renderer.start();
    auto const inputStart = Steady::now();

    std::thread input ([&]
    {
        test::CountAllocations allocations;
        auto next = Steady::now();
        for (int i = 0; i < kMessages; ++i)
        {
            if (i % kMessagesPerMs == 0)
            {
                next += std::chrono::milliseconds (1);
                std::this_thread::sleep_until (next);
            }

            // Should the timer fall far behind on a busy machine, the input waits
            // for it rather than fill the queue: this run is about what happens below the limit.
            while (engine->ccQueue.getNumReady() >= kHoldBackAt)
            {
                ++heldBack;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }

            auto& message = messages[(size_t) i];
            message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);

            auto const t0 = Steady::now();
            engine->takePortMessage (keys, message);
            perMessage.push_back (microsSince (t0));

            auto const waiting = engine->ccQueue.getNumReady();
            if (waiting > mostWaiting.load())
                mostWaiting.store (waiting);
        }
        inputAllocations = allocations.count();
        inputDone = true;
    });

    Taker taker;
    while (! inputDone.load())
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (kTimerMs));
        taker.take (*engine, &sentControls);
    }
    input.join();
    taker.take (*engine, &sentControls);
    auto const inputSeconds = microsSince (inputStart) / 1e6;

    settle (countedBefore + forRivers);
    renderer.stop();
    auto const loadTimes = renderer.times;
    auto const longestGapUs = renderer.longestGapUs;
    auto const reached = counted.load() - countedBefore;

    // 3. Past the limit: control changes while nobody takes them.
    renderer.start();
    auto const countedBeforeFlood = counted.load();
    for (int i = 0; i < kFlood; ++i)
    {
        auto message = juce::MidiMessage::controllerEvent (1, 20, i % 128);
        message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
        engine->takePortMessage (keys, message);
    }
    auto const queuedAtLimit = engine->ccQueue.getNumReady();
    settle (countedBeforeFlood + kFlood);
    renderer.stop();
    auto const floodReached = counted.load() - countedBeforeFlood;
    Taker floodTaker;
    floodTaker.take (*engine, nullptr);

    // Report.
    auto const lostControls = (long long) sentControls.size() - taker.taken;
    auto const lostMessages = forRivers - reached;
    auto const blockUs = kBlock / kRate * 1e6;

    std::printf ("MIDI input path: %d mixed messages on one input, %d a ms; blocks of %d at %.0f Hz every %.0f us (%.0fx real time)\n",
                 kMessages, kMessagesPerMs, kBlock, kRate, blockUs / kSpeedUp, kSpeedUp);
    std::printf ("  per message:           mean %.3f us, p50 %.3f us, p99 %.3f us, max %.1f us  (input took %.2f s)\n",
                 mean (perMessage), percentile (perMessage, 50), percentile (perMessage, 99),
                 percentile (perMessage, 100), inputSeconds);
    std::printf ("  per block idle:        p50 %.1f us, p99 %.1f us, max %.1f us  (%zu blocks)\n",
                 percentile (idleTimes, 50), percentile (idleTimes, 99), percentile (idleTimes, 100), idleTimes.size());
    std::printf ("  per block under input: p50 %.1f us, p99 %.1f us, max %.1f us  (%zu blocks; a block lasts %.0f us)\n",
                 percentile (loadTimes, 50), percentile (loadTimes, 99), percentile (loadTimes, 100), loadTimes.size(),
                 blockUs);
    std::printf ("  longest time between two blocks under input: %.1f ms\n", longestGapUs / 1000.0);
    std::printf ("  heap allocations on the input thread: %zu\n", inputAllocations);
    std::printf ("  control changes: %zu sent, %lld taken by the timer, %lld lost, %lld out of order; at most %d waiting (limit 511)%s\n",
                 sentControls.size(), taker.taken, lostControls, taker.wrong, mostWaiting.load(),
                 heldBack > 0 ? juce::String (", the input waited " + juce::String (heldBack) + " ms for a late timer").toRawUTF8() : "");
    std::printf ("  rivers: %lld messages that are not timing sent, %lld reached the product, %lld lost\n", forRivers,
                 reached, lostMessages);
    if (lostMessages > 0 && longestGapUs > 32 * blockUs)
        std::printf ("    (the audio thread was held up for longer than 32 blocks: a river's collector drops the MIDI\n"
                     "     it holds from before that, and sorts what piles up meanwhile at a quadratic cost; run it on a quieter machine)\n");
    std::printf ("  past the limit: %d control changes untaken: %d queued, %d dropped for the timer, %lld reached the product\n",
                 kFlood, queuedAtLimit, kFlood - queuedAtLimit, floodReached);

    engine.reset();

    auto const belowLimit = mostWaiting.load() < 511;
    auto const ok = belowLimit && lostControls == 0 && taker.wrong == 0 && lostMessages == 0 && queuedAtLimit == 511
                 && floodReached == kFlood && floodTaker.taken == 511;
    std::printf ("%s\n", ok ? "NOTHING LOST BELOW THE LIMIT" : "MESSAGES WERE LOST");
    return ok ? 0 : 1;
}
