// The engine's own render sequence plays a graph exactly as the framework's
// graph does: random graphs of probe nodes, played by both side by side, must
// give the same samples to the bit, the same MIDI and the same order of calls.
// And the exchange hands sequences to the audio thread and frees the ones it
// has left; the engine prepares each node once for its settings.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelRenderSequence.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{
    using Graph = juce::AudioProcessorGraph;
    using NodeID = Graph::NodeID;
    using IO = Graph::AudioGraphIOProcessor;
    constexpr int midiChannel = Graph::midiChannelIndex;

    /** What one graph's probes saw: the order they were called in. */
    struct CallLog
    {
        // The length of this list also serves as a clock: processBlock reads it as the moment of
        // the call. Each graph therefore needs a log of its own, or one side's calls would shift
        // the other side's sound.
        std::vector<juce::uint32> calls;
    };

    /** A node whose output depends on its inputs, its MIDI, its own state
        and the moment it is called, and that may scribble on channels it
        should leave alone (as a careless product does). */
    class Probe final : public Plumbing
    {
    public:
        // The layout is worked out by a static function because the base class needs the buses
        // before any member of the probe exists.
        Probe (juce::uint32 tagToUse, int ins, int outs, int latency, bool takesMidi, bool makesMidi, bool scribbles,
               CallLog& logToUse)
            : Plumbing (layout (ins, outs)),
              tag (tagToUse), midiIn (takesMidi), midiOut (makesMidi), careless (scribbles), log (logToUse)
        {
            // The latency is only reported; processBlock delays nothing by it. It is there to make
            // the player line up parallel paths, and the samples show whether both players did so
            // alike.
            setLatencySamples (latency);
        }

        static BusesProperties layout (int ins, int outs)
        {
            BusesProperties buses;
            if (ins > 0)
                buses = buses.withInput ("In", juce::AudioChannelSet::discreteChannels (ins), true);
            if (outs > 0)
                buses = buses.withOutput ("Out", juce::AudioChannelSet::discreteChannels (outs), true);
            return buses;
        }

        // Folds everything a player could get wrong into the samples: which inputs arrive on which
        // channel, the MIDI and its timing, the history since the preparation and the place in the
        // call order. Inputs and outputs share one buffer, so what is written replaces what was
        // read.
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            // Read before the push, so the first call of a log counts as moment 0.
            auto const moment = (float) log.calls.size();
            log.calls.push_back (tag);

            auto heard = 0.0f;
            // The + 1 lets an event at sample 0 count too. Note 60 at sample 32 adds 33 * 60 *
            // 0.001 = 1.98, and controller 7 at sample 0 adds 0.007, so a moved, lost or doubled
            // event changes the sum.
            for (auto const m : midi)
                heard += (float) (m.samplePosition + 1) * (float) m.data[1] * 0.001f;

            auto const ins = getTotalNumInputChannels();
            auto const outs = getTotalNumOutputChannels();
            auto const n = buffer.getNumSamples();
            // At least one element, so the vector is not empty for a probe without inputs.
            std::vector<float> in ((size_t) juce::jmax (1, ins), 0.0f);

            for (int i = 0; i < n; ++i)
            {
                // All inputs of this sample are copied out before any output is written, since
                // writing channel 0 would otherwise change what channel 1 is mixed from.
                for (int c = 0; c < ins && c < buffer.getNumChannels(); ++c)
                    in[(size_t) c] = buffer.getSample (c, i);

                // A slow average of the first input that lives on from block to block. A call left
                // out, or one fed stale samples, therefore still shows in later blocks.
                state = state * 0.9f + (ins > 0 ? in[0] : 0.0f) * 0.1f;
                // With 3 inputs and 1 output in a buffer of 3 channels, a careless probe also
                // overwrites channels 1 and 2, which were only its inputs. A player that still
                // needs those samples for another node must have kept a copy.
                auto const written = careless ? buffer.getNumChannels() : outs;
                for (int c = 0; c < written; ++c)
                {
                    // The two inputs mixed wrap round with the channel: with 2 inputs, output 0
                    // takes inputs 0 and 1, and output 1 takes 1 and 0. As the weights differ,
                    // swapped channels give different samples. With one input y stays 0.
                    auto const x = ins > 0 ? in[(size_t) (c % ins)] : 0.0f;
                    auto const y = ins > 1 ? in[(size_t) ((c + 1) % ins)] : 0.0f;
                    buffer.setSample (c, i, 0.7f * x - 0.3f * y + state + 0.001f * (float) (tag % 97)
                                                + 0.0001f * moment + heard * (c == 0 ? 1.0f : 0.0f));
                }
            }

            // A probe that makes MIDI adds its note to whatever is already in the buffer; one that
            // neither takes nor makes MIDI empties it. Tag 200 in a block of 64 gives channel 9,
            // note 72, at sample 8. The jmax keeps the remainder from dividing by zero.
            if (midiOut)
                midi.addEvent (juce::MidiMessage::noteOn (1 + (int) (tag % 16), (int) (tag % 128), (juce::uint8) 100),
                               (int) (tag % (juce::uint32) juce::jmax (1, n)));
            else if (! midiIn)
                midi.clear();
        }

        using Plumbing::processBlock;

        const juce::String getName() const override { return "probe"; }
        // Both sides must start from the same state, so each preparation puts it back to zero.
        void prepareToPlay (double, int) override { state = 0.0f; }
        bool acceptsMidi() const override { return midiIn; }
        bool producesMidi() const override { return midiOut; }

    private:
        juce::uint32 tag;
        bool midiIn, midiOut, careless;
        // Not owned: the log has to live as long as the probe is being played.
        CallLog& log;
        float state = 0.0f;
    };

    /** One random graph's recipe: nodes (with ranks that keep it free of
        circles) and connections, built the same into any graph. */
    struct Recipe
    {
        // One node as plain values, so that each graph can be given a processor of its own made
        // from the same numbers.
        struct NodeSpec
        {
            juce::uint32 id;
            int ins, outs, latency;
            bool takesMidi, makesMidi, scribbles, bypassed;
            int rank;
        };
        std::vector<NodeSpec> nodes;
        std::vector<Graph::Connection> connections;

        // The random ids start at 5, which keeps these four free for the graph's own ends.
        static constexpr juce::uint32 audioIn = 1, audioOut = 2, midiIn = 3, midiOut = 4;

        // Everything is drawn from the one generator, so a seed named in a failure builds the same
        // recipe again. Adding, removing or moving a pick changes every later draw, and the
        // standard library's distributions may draw differently on another platform.
        explicit Recipe (unsigned seed)
        {
            std::mt19937 random (seed);
            auto const pick = [&random] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };

            auto const count = pick (2, 28);
            std::vector<juce::uint32> ids;
            std::set<juce::uint32> taken;
            // An id already taken is drawn again. With at most 28 wanted out of 396 the loop soon
            // ends.
            while ((int) ids.size() < count)
                if (auto const id = (juce::uint32) pick (5, 400); taken.insert (id).second)
                    ids.push_back (id);

            // Ranks independent of the ids, so that id order is not play order.
            std::vector<int> ranks ((size_t) count);
            for (int i = 0; i < count; ++i)
                ranks[(size_t) i] = i + 1;
            std::shuffle (ranks.begin(), ranks.end(), random);

            for (int i = 0; i < count; ++i)
            {
                // The braces matter: a braced list is evaluated from left to right, so the picks
                // come in a fixed order, which the arguments of an ordinary call would not
                // promise. About one node in four gets a latency, one in six scribbles and one in
                // thirteen is bypassed.
                NodeSpec n { ids[(size_t) i], pick (0, 3), pick (0, 3), pick (0, 3) == 0 ? pick (1, 40) : 0,
                             pick (0, 2) == 0, pick (0, 2) == 0, pick (0, 5) == 0, pick (0, 12) == 0,
                             ranks[(size_t) i] };
                if (n.bypassed)
                    n.latency = 0;  // a bypassed node with latency would have to delay by it itself
                nodes.push_back (n);
            }

            // The inputs share rank 0 and the outputs rank count + 1, below and above the random
            // nodes' 1 to count. Nothing can then lead into an input or out of an output.
            nodes.push_back ({ audioIn, 0, 2, 0, false, false, false, false, 0 });
            nodes.push_back ({ audioOut, 2, 0, 0, false, false, false, false, count + 1 });
            nodes.push_back ({ midiIn, 0, 0, 0, false, true, false, false, 0 });
            nodes.push_back ({ midiOut, 0, 0, 0, true, false, false, false, count + 1 });

            // The number wanted is a goal, not a promise: many tries fail on rank, missing
            // channels or a duplicate, so the tries stop at three times that number. With 10
            // wanted, at most 30 pairs are tried.
            auto const wanted = pick (count, count * 4);
            for (int k = 0; k < wanted * 3 && (int) connections.size() < wanted; ++k)
            {
                auto const& a = nodes[(size_t) pick (0, (int) nodes.size() - 1)];
                auto const& b = nodes[(size_t) pick (0, (int) nodes.size() - 1)];
                // Connections run only from a lower rank to a higher one, so no path can come back
                // to where it began. This also turns away a node paired with itself and two nodes
                // of equal rank.
                if (a.rank >= b.rank)
                    continue;
                // About one try in four is for MIDI. If the pair cannot carry it, the try is spent
                // and does not become an audio connection.
                if (pick (0, 3) == 0)
                {
                    if (a.makesMidi && b.takesMidi)
                        add ({ { NodeID { a.id }, midiChannel }, { NodeID { b.id }, midiChannel } });
                }
                else if (a.outs > 0 && b.ins > 0)
                {
                    // Several sources may land on one input channel and one output may feed
                    // several nodes, so summing and sharing of buffers are covered as well.
                    add ({ { NodeID { a.id }, pick (0, a.outs - 1) }, { NodeID { b.id }, pick (0, b.ins - 1) } });
                }
            }
        }

        void add (Graph::Connection const& c)
        {
            // The graph refuses a connection it already has, and buildInto expects each one to be
            // accepted, so duplicates are dropped here.
            if (std::find (connections.begin(), connections.end(), c) == connections.end())
                connections.push_back (c);
        }

        // Nodes go in before connections, because the graph accepts a connection only when both
        // its ends are there. Each call makes new processors, so two graphs built from one recipe
        // share no state.
        void buildInto (Graph& graph, CallLog& log) const
        {
            using UpdateKind = Graph::UpdateKind;
            for (auto const& n : nodes)
            {
                std::unique_ptr<juce::AudioProcessor> processor;
                if (n.id == audioIn)
                    processor = std::make_unique<IO> (IO::audioInputNode);
                else if (n.id == audioOut)
                    processor = std::make_unique<IO> (IO::audioOutputNode);
                else if (n.id == midiIn)
                    processor = std::make_unique<IO> (IO::midiInputNode);
                else if (n.id == midiOut)
                    processor = std::make_unique<IO> (IO::midiOutputNode);
                else
                    processor = std::make_unique<Probe> (n.id, n.ins, n.outs, n.latency, n.takesMidi, n.makesMidi,
                                                         n.scribbles, log);
                // With the async kind the graph puts off its own rebuild instead of doing one for
                // every node added.
                auto node = graph.addNode (std::move (processor), NodeID { n.id }, UpdateKind::async);
                // The flag sits on the graph's node and not in the probe, so whoever plays the
                // node has to look there.
                node->setBypassed (n.bypassed);
            }
            for (auto const& c : connections)
                EXPECT_TRUE (graph.addConnection (c, UpdateKind::async));
        }
    };

    constexpr double kRate = 48000.0;
    constexpr int kBlock = 64;

    /** The same recipe played by the framework's graph and by a RenderSequence. */
    struct SideBySide
    {
        explicit SideBySide (Recipe const& recipe)
        {
            // The channel counts must be set before the nodes are added: the audio input and
            // output nodes take their channels from the graph they join, and without them the
            // connections to those nodes would be refused.
            for (auto* graph : { &theirs, &ours })
                graph->setPlayConfigDetails (2, 2, kRate, kBlock);
            recipe.buildInto (theirs, theirLog);
            recipe.buildInto (ours, ourLog);

            theirs.prepareToPlay (kRate, kBlock);

            // Ours: never prepared as a graph; its nodes prepared one by one.
            for (auto* node : ours.getNodes())
            {
                // This loop does by hand what the other graph does for its nodes in prepareToPlay.
                // Precision, rate and block size are set first, so a processor can already ask for
                // them while it prepares.
                auto* processor = node->getProcessor();
                if (auto* io = dynamic_cast<IO*> (processor))
                    io->setParentGraph (&ours);
                processor->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
                processor->setRateAndBufferSizeDetails (kRate, kBlock);
                processor->prepareToPlay (kRate, kBlock);
            }
            sequence = std::make_unique<RenderSequence> (ours.getNodes(), ours.getConnections(),
                                                         RenderSettings { kRate, kBlock });
        }

        Graph theirs, ours;
        CallLog theirLog, ourLog;
        // Declared last and so destroyed first, while the graph whose nodes it was built from and
        // the logs still exist.
        std::unique_ptr<RenderSequence> sequence;
    };

    // Stricter than ==, which takes 0.0 and -0.0 for equal, and which calls a NaN different from
    // itself even when both sides made the same one.
    bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof a) == 0;
    }

    // The buffer packs each event's sample position, length and bytes in a row, so comparing the
    // raw bytes covers timing, order and content at once.
    std::vector<juce::uint8> bytesOf (juce::MidiBuffer const& midi)
    {
        return { midi.data.begin(), midi.data.end() };
    }

    TEST (RenderSequence, RandomGraphsPlayBitForBitAsTheFrameworksGraphDoes)
    {
        // Block sizes: the prepared one, smaller ones, a single sample, and
        // longer than prepared (played in pieces).
        int const sizes[] = { 64, 17, 1, 64, 100, 33, 64, 150 };

        for (unsigned seed = 1; seed <= 300; ++seed)
        {
            Recipe const recipe (seed);
            SideBySide both (recipe);
            ASSERT_EQ (both.theirs.getNumNodes(), both.ours.getNumNodes());
            // The total delay shows whether both worked out the same longest path before a sample
            // is played.
            EXPECT_EQ (both.sequence->getLatencySamples(), both.theirs.getLatencySamples()) << "seed " << seed;

            std::mt19937 noise (seed);
            std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

            // The same pair plays all the sizes in turn without being prepared again, so states
            // and delay lines carry over from one block to the next.
            for (auto const n : sizes)
            {
                juce::AudioBuffer<float> a (2, n), b (2, n);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        a.setSample (c, i, sample (noise));
                b.makeCopyOf (a);

                juce::MidiBuffer ma, mb;
                // In a block of 64 the note lands at sample 32, after the controller. In a block
                // of one sample both land at 0, where the buffer keeps the order they were added
                // in, so the note comes first.
                ma.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 90), n / 2);
                ma.addEvent (juce::MidiMessage::controllerEvent (1, 7, 33), 0);
                mb = ma;

                both.theirs.processBlock (a, ma);
                both.sequence->perform (b, mb, nullptr);

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        ASSERT_TRUE (sameBits (a.getSample (c, i), b.getSample (c, i)))
                            << "seed " << seed << ", block of " << n << ", channel " << c << ", sample " << i << ": "
                            << a.getSample (c, i) << " against " << b.getSample (c, i);
                ASSERT_EQ (bytesOf (ma), bytesOf (mb)) << "seed " << seed << ", block of " << n << ": the MIDI out";
            }
            ASSERT_EQ (both.theirLog.calls, both.ourLog.calls) << "seed " << seed << ": the order of the calls";
        }
    }

    TEST (RenderSequence, PlaysNodesInTheFrameworksOrderNotTheirIdOrder)
    {
        // 9 -> 5 -> 7: ids out of order along the chain; 6 stands alone.
        CallLog log;
        Graph graph;
        graph.setPlayConfigDetails (0, 0, kRate, kBlock);
        for (auto const id : { 5u, 6u, 7u, 9u })
            graph.addNode (std::make_unique<Probe> (id, 1, 1, 0, false, false, false, log), NodeID { id },
                           Graph::UpdateKind::async);
        graph.addConnection ({ { NodeID { 9 }, 0 }, { NodeID { 5 }, 0 } }, Graph::UpdateKind::async);
        graph.addConnection ({ { NodeID { 5 }, 0 }, { NodeID { 7 }, 0 } }, Graph::UpdateKind::async);

        RenderSequence const sequence (graph.getNodes(), graph.getConnections(), { kRate, kBlock });
        std::vector<juce::uint32> order;
        for (auto const id : sequence.getOrder())
            order.push_back (id.uid);
        // Take the nodes by rising id and put each one before the first it feeds: 5, then 5 6,
        // then 5 6 7, and 9 goes to the front because it feeds 5. Node 6 has no ties, so only the
        // framework's way of ordering fixes its place.
        EXPECT_EQ (order, (std::vector<juce::uint32> { 9, 5, 6, 7 }));
    }

    TEST (RenderSequence, TheSilentSequencePlaysSilence)
    {
        RenderSequence silent;
        juce::AudioBuffer<float> block (2, 32);
        // A new buffer's samples are not initialised. They are zeroed first, so that the one
        // sample set next is known to be the only sound that perform has to remove.
        block.applyGain (0.0f);
        block.setSample (0, 3, 0.5f);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), 0);
        silent.perform (block, midi, nullptr);
        EXPECT_FALSE (silent.plays());
        EXPECT_EQ (block.getMagnitude (0, 32), 0.0f);
        EXPECT_TRUE (midi.isEmpty());
    }

    //==========================================================================
    TEST (SequenceExchange, TheAudioThreadTakesTheNewestAndTheMessageThreadFreesWhatItLeft)
    {
        // One thread plays both parts here, which makes every step between offer, take and collect
        // predictable.
        SequenceExchange exchange;
        EXPECT_EQ (exchange.take(), nullptr);

        auto first = std::make_unique<RenderSequence>();
        // Kept only to compare addresses, as the offer gives the ownership away.
        auto* const firstSeen = first.get();
        exchange.offer (std::move (first));
        EXPECT_EQ (exchange.take(), firstSeen);
        EXPECT_EQ (exchange.take(), firstSeen) << "nothing new: the same one again";

        // Two offered before the audio thread looks: the untaken one goes at once.
        exchange.offer (std::make_unique<RenderSequence>());
        auto third = std::make_unique<RenderSequence>();
        auto* const thirdSeen = third.get();
        exchange.offer (std::move (third));
        EXPECT_EQ (exchange.held(), 2u) << "the one in use and the newest";

        // Taking the third is what lets go of the first. Until then collect could not have freed
        // it, because the audio thread might still have been playing it.
        EXPECT_EQ (exchange.take(), thirdSeen);
        EXPECT_EQ (exchange.held(), 2u) << "the old one waits for the message thread";
        exchange.collect();
        EXPECT_EQ (exchange.held(), 1u);

        // Unlike collect, this drops the sequence in use as well, so it must not be called while
        // an audio thread is still playing one. Afterwards take gives null again and not the old
        // address.
        exchange.clear();
        EXPECT_EQ (exchange.held(), 0u);
        EXPECT_EQ (exchange.take(), nullptr);
    }

    TEST (SequenceExchange, ABuildReusesTheBuffersOfASequenceTheAudioThreadLeft)
    {
        CallLog log;
        Graph graph;
        graph.setPlayConfigDetails (0, 0, kRate, kBlock);
        for (auto const id : { 5u, 6u, 7u })
            graph.addNode (std::make_unique<Probe> (id, 2, 2, 0, false, false, false, log), NodeID { id },
                           Graph::UpdateKind::async);
        // The spare buffer is passed by value and moved on, so its memory changes hands without a
        // copy. An empty one means there is nothing to reuse.
        auto const build = [&graph] (juce::AudioBuffer<float> spare)
        { return std::make_unique<RenderSequence> (graph.getNodes(), graph.getConnections(), RenderSettings { kRate, kBlock },
                                                   std::move (spare)); };

        SequenceExchange exchange;
        exchange.offer (build ({}));
        EXPECT_EQ (exchange.takeSpareBuffers().getNumChannels(), 0) << "nothing freed yet";
        exchange.offer (build ({}));  // the first, never taken, is freed
        auto spare = exchange.takeSpareBuffers();
        ASSERT_GT (spare.getNumChannels(), 0);

        exchange.offer (build (std::move (spare)));
        auto* const playing = exchange.take();
        ASSERT_NE (playing, nullptr);
        // No channels are needed: this graph has no input or output nodes, and the log alone tells
        // whether the probes were played.
        juce::AudioBuffer<float> block (0, kBlock);
        juce::MidiBuffer midi;
        playing->perform (block, midi, nullptr);
        EXPECT_EQ (log.calls.size(), 3u) << "it plays from the memory it took over";
    }

    TEST (SequenceExchange, AnAudioThreadPlaysWhatItTakesWhileTheMessageThreadOffersAndFrees)
    {
        CallLog log;  // written by the audio thread only
        Graph graph;
        graph.setPlayConfigDetails (0, 0, kRate, kBlock);
        for (auto const id : { 5u, 6u, 7u })
            graph.addNode (std::make_unique<Probe> (id, 2, 2, 0, false, false, false, log), NodeID { id },
                           Graph::UpdateKind::async);
        graph.addConnection ({ { NodeID { 5 }, 0 }, { NodeID { 7 }, 1 } }, Graph::UpdateKind::async);
        // Done before the audio thread starts, because preparing resets the state that
        // processBlock writes. From then on this thread only builds sequences from the nodes and
        // leaves the probes' state alone.
        for (auto* node : graph.getNodes())
            node->getProcessor()->prepareToPlay (kRate, kBlock);

        SequenceExchange exchange;
        std::atomic<bool> stop { false };
        std::atomic<int> played { 0 };
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> block (0, kBlock);
            juce::MidiBuffer midi;
            // The flag is looked at only between blocks, so no block is cut short. Until the first
            // offer take gives null and the loop just goes round again.
            while (! stop.load())
                if (auto* sequence = exchange.take())
                {
                    sequence->perform (block, midi, nullptr);
                    played.fetch_add (1);
                }
        });

        for (int i = 0; i < 500; ++i)
        {
            // Each build takes over the buffers of a sequence already freed, if there are any, so
            // memory keeps passing from old sequences to new ones while the other thread plays.
            exchange.offer (std::make_unique<RenderSequence> (graph.getNodes(), graph.getConnections(),
                                                              RenderSettings { kRate, kBlock }, exchange.takeSpareBuffers()));
            // Collecting on every third round only also lets sequences pile up between, so offer
            // is tried both with and without leftovers waiting.
            if (i % 3 == 0)
                exchange.collect();
        }
        // The 500 offers could be over before the audio thread has played much, so the test waits
        // for 100 blocks before it stops.
        while (played.load() < 100)
            std::this_thread::yield();
        stop = true;
        // The log and the probes belong to the audio thread until this join; only after it may
        // they be read here.
        audio.join();

        exchange.collect();
        EXPECT_LE (exchange.held(), 2u) << "the one in use, and perhaps one offered since";
        EXPECT_EQ (log.calls.size() % 3, 0u) << "every block played all three nodes";
    }

    TEST (RenderSequence, TheEnginePlaysOnItsOwnThreadWhileEditsRebuildItsSequence)
    {
        test::FakeMaker maker;
        test::FakePortHub ports;
        Engine engine (maker, ports);
        test::addField (engine, "tone", "VARO TONE");
        test::addField (engine, "fx", "VARO STEREO FX", rig::kEffect);
        test::addGate (engine, "keys", rig::kMidi, rig::kAllMidiIn, "field:tone");
        test::addGate (engine, "out", rig::kAudio, "field:fx", "out:1");
        // This gate leads the tone straight to the output, so there is sound whether or not the
        // edits below have the effect connected.
        test::addGate (engine, "direct", rig::kAudio, "field:tone", "out:1");
        engine.prepareFor (2, 2, 48000.0, 512);
        // No note off follows, so the note is held for the whole test.
        test::feed (*test::riverOf (engine, "all"), juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127));

        std::atomic<bool> stop { false };
        std::atomic<float> loudest { 0.0f };
        std::atomic<int> blocks { 0 };
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                // The engine writes its output into this block, so without clearing it the last
                // output would come back as the next input.
                block.clear();
                engine.processBlock (block, midi);
                // The load and the store are two separate steps, which is enough because no other
                // thread writes this value.
                loudest.store (std::max (loudest.load(), block.getMagnitude (0, 512)));
                blocks.fetch_add (1);
            }
        });

        // Each edit builds a sequence that the audio thread takes up.
        for (int i = 0; i < 40; ++i)
        {
            auto const gate = test::addGate (engine, "water" + juce::String (i), rig::kAudio, "field:tone", "field:fx");
            engine.sync();
            engine.timerCallback();
            gate.getParent().removeChild (gate, &engine.undo);
            engine.sync();
            engine.timerCallback();
        }
        // Counted from here on, so that whole blocks are sure to be played after the last edit.
        auto const before = blocks.load();
        while (blocks.load() < before + 4)
            std::this_thread::yield();
        stop = true;
        audio.join();

        EXPECT_GT (loudest.load(), 0.1f) << "the tone reached the output while the edits came";
        engine.sequences.collect();
        EXPECT_LE (engine.sequences.held(), 2u);
    }

    //==========================================================================
    /** Counts its preparations and releases. */
    class Counted final : public Plumbing
    {
    public:
        Counted() : Plumbing (stereo()) {}
        void prepareToPlay (double rate, int block) override
        {
            // The settings are kept along with the count, since a preparation with an outdated
            // rate or block size would still give the right count.
            ++prepares;
            lastRate = rate;
            lastBlock = block;
        }
        void releaseResources() override { ++releases; }
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using juce::AudioProcessor::processBlock;
        const juce::String getName() const override { return "counted"; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }

        int prepares = 0, releases = 0;
        double lastRate = 0.0;
        int lastBlock = 0;
    };

    TEST (RenderSequence, TheEnginePreparesEachNodeOnceForItsSettings)
    {
        test::FakeMaker maker;
        test::FakePortHub ports;
        Engine engine (maker, ports);
        engine.prepareFor (2, 2, 48000.0, 256);

        // The graph owns the node from the next line on. The bare pointer stays good for as long
        // as the engine's graph keeps the node.
        auto* counted = new Counted();
        engine.graph.addNode (std::unique_ptr<juce::AudioProcessor> (counted), {}, Graph::UpdateKind::async);
        // The engine was prepared before this node existed, so it is this pass that has to bring
        // the new node up to the current settings.
        engine.finishGraphPass();
        EXPECT_EQ (counted->prepares, 1);
        EXPECT_EQ (counted->lastRate, 48000.0);
        EXPECT_EQ (counted->lastBlock, 256);

        // The expected numbers are running totals since the node was added, not what one step
        // adds.
        struct Step
        {
            char const* name;
            std::function<void()> act;
            int prepares, releases;
        };
        // The order of the steps counts, as each starts from the settings the last one left. A new
        // rate releases once and prepares once, going from 1, 0 to 2, 1. Releasing the engine
        // makes it 3, 3, and the same settings then prepare the node again, 4, 3, because a
        // released node no longer counts as prepared.
        Step const steps[] = {
            { "another build", [&] { engine.rebuildGraph(); }, 1, 0 },
            { "the same settings again", [&] { engine.prepareFor (2, 2, 48000.0, 256); }, 1, 0 },
            { "another rate", [&] { engine.prepareFor (2, 2, 96000.0, 256); }, 2, 1 },
            { "another block size", [&] { engine.prepareFor (2, 2, 96000.0, 64); }, 3, 2 },
            { "released", [&] { engine.releaseResources(); }, 3, 3 },
            { "prepared again", [&] { engine.prepareFor (2, 2, 96000.0, 64); }, 4, 3 },
        };
        for (auto const& s : steps)
        {
            s.act();
            EXPECT_EQ (counted->prepares, s.prepares) << s.name;
            EXPECT_EQ (counted->releases, s.releases) << s.name;
        }
        EXPECT_EQ (counted->lastRate, 96000.0);
        EXPECT_EQ (counted->lastBlock, 64);
    }
}
} // namespace varo::moravel
