// A take that is recording when the program quits: the engine runs behind a
// juce::AudioProcessorPlayer on a sound card of its own (a thread that calls
// the device callback block after block, as a driver does), and the program
// quits the way the application does it: the player comes off the device, the
// working rig is saved, the engine goes. Every file of the take is then whole
// and readable, with the same length, and holds what was played.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include <juce_audio_utils/juce_audio_utils.h>

#include "engine/MoravelEngine.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "support/TemporaryHome.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{
    // The one rate and the one block size that the card offers, so the device manager has nothing
    // else to settle on.
    constexpr double rate = 48000.0;
    // At 48000 samples a second a block lasts about 10.7 ms.
    constexpr int block = 512;

    /** A stereo card that calls its callback every few milliseconds from its own thread. */
    class SoundCard final : public juce::AudioIODevice, private juce::Thread
    {
    public:
        SoundCard() : juce::AudioIODevice ("TEST CARD", "TEST CARD"), juce::Thread ("test card") {}
        // The thread runs code that uses this class's members, so it has to be stopped while they
        // still exist, before the base classes are destroyed.
        ~SoundCard() override { close(); }

        juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
        juce::StringArray getInputChannelNames() override { return { "1", "2" }; }
        juce::Array<double> getAvailableSampleRates() override { return { rate }; }
        juce::Array<int> getAvailableBufferSizes() override { return { block }; }
        int getDefaultBufferSize() override { return block; }

        // An empty string is JUCE's sign for success. The channels, rate and size asked for are
        // ignored, since the card has only one setting.
        juce::String open (juce::BigInteger const&, juce::BigInteger const&, double, int) override
        {
            opened = true;
            return {};
        }

        void close() override
        {
            stop();
            opened = false;
        }

        bool isOpen() override { return opened; }

        void start (juce::AudioIODeviceCallback* newCallback) override
        {
            if (newCallback == nullptr)
                return;
            // The callback is told about the device before it can receive a first block: it is not
            // yet published to the thread at this point.
            newCallback->audioDeviceAboutToStart (this);
            {
                // The thread reads the pointer under the same lock, so it sees either no callback
                // or one that has been prepared.
                juce::ScopedLock const lock (callbackLock);
                callback = newCallback;
            }
            startThread();
        }

        void stop() override
        {
            juce::AudioIODeviceCallback* old = nullptr;
            {
                juce::ScopedLock const lock (callbackLock);
                // Getting the lock means that no block is being processed. From here on the thread
                // finds a null pointer and calls nobody.
                std::swap (old, callback);
            }
            // Called after the lock is released; a thread still waiting for the lock could
            // otherwise never reach its exit check.
            stopThread (5000);
            // Told only after the thread has ended, so it can't overlap with a block. A second
            // stop, such as the one from close, finds a null pointer and doesn't report again.
            if (old != nullptr)
                old->audioDeviceStopped();
        }

        bool isPlaying() override { return callback != nullptr; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return block; }
        double getCurrentSampleRate() override { return rate; }
        int getCurrentBitDepth() override { return 32; }
        // The bits are channel numbers: 3 is binary 11, which means channels 0 and 1.
        juce::BigInteger getActiveOutputChannels() const override { return 3; }
        juce::BigInteger getActiveInputChannels() const override { return 3; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

        // Atomic because the test reads it while the card's thread counts. It counts rounds of the
        // loop, including those in which no callback was set.
        std::atomic<int> blocks { 0 };

    private:
        void run() override
        {
            // The inputs carry a steady tone.
            juce::AudioBuffer<float> in (2, block), out (2, block);
            // Four whole periods fit into the 512 samples, 128 samples each or 375 Hz, so the same
            // buffer can be repeated without a jump between blocks. The peak is 0.5, and both
            // channels carry the same tone.
            for (int i = 0; i < block; ++i)
                in.setSample (0, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * (float) i * 4.0f / block)),
                    in.setSample (1, i, in.getSample (0, i));
            while (! threadShouldExit())
            {
                {
                    // Held for the whole call, which is what lets stop be sure that no block is
                    // under way once it has the lock. The inner braces release it before the wait.
                    juce::ScopedLock const lock (callbackLock);
                    if (callback != nullptr)
                        callback->audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 2,
                                                                    out.getArrayOfWritePointers(), 2, block, {});
                }
                blocks.fetch_add (1);
                // A block stands for about 10.7 ms of sound but comes round about every 4 ms, so
                // the test doesn't take the full length of the recording.
                wait (4);  // a little faster than the sound it makes
            }
        }

        juce::CriticalSection callbackLock;
        // Read and changed by two threads: start and stop change it, and run uses it, under
        // callbackLock.
        juce::AudioIODeviceCallback* callback = nullptr;
        bool opened = false;
    };

    class SoundCardType final : public juce::AudioIODeviceType
    {
    public:
        SoundCardType() : juce::AudioIODeviceType ("TEST CARD") {}
        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool) const override { return { "TEST CARD" }; }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
        bool hasSeparateInputsAndOutputs() const override { return false; }
        // The caller owns the new device; here that is the device manager.
        juce::AudioIODevice* createDevice (juce::String const&, juce::String const&) override { return new SoundCard(); }
    };

    juce::AudioBuffer<float> readWav (juce::File const& file, bool& read)
    {
        juce::WavAudioFormat wav;
        // The true hands the stream over to be deleted even if no reader can be made, so a broken
        // file doesn't leak it.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        // Reported apart from the samples, because an empty buffer could also come from a readable
        // file with no sound in it.
        read = reader != nullptr;
        juce::AudioBuffer<float> samples;
        if (reader != nullptr)
        {
            samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&samples, 0, (int) reader->lengthInSamples, 0, true, true);
        }
        return samples;
    }

    TEST (QuitWhileRecording, TheTakeIsFinishedAndEveryFileIsWholeAndReadable)
    {
        // Declared first, so it is destroyed last, after the engine, the player and the devices
        // that follow.
        test::TemporaryHome home;
        test::FakeMaker maker;
        test::FakePortHub ports;

        juce::AudioDeviceManager devices;
        devices.addAudioDeviceType (std::make_unique<SoundCardType>());
        ASSERT_EQ (devices.initialise (2, 2, nullptr, false), "");
        // The cast succeeds only if the manager really opened the test card, and it gives access
        // to the block counter the test waits on.
        auto* card = dynamic_cast<SoundCard*> (devices.getCurrentAudioDevice());
        ASSERT_NE (card, nullptr);

        juce::AudioProcessorPlayer player;
        // Held by a pointer so that the engine can be destroyed in the middle of the test while
        // the card still exists.
        auto engine = std::make_unique<Engine> (maker, ports);
        // Two paths lead to the main out: the card's input through the effect, and a tone field
        // that is never given a note. This gives one recording with sound from the first block and
        // one that is silent.
        test::addField (*engine, "fx", "VARO STEREO FX", rig::kEffect);
        test::addField (*engine, "t", "VARO TONE");
        test::addGate (*engine, "g1", rig::kAudio, "in:1", "field:fx");
        test::addGate (*engine, "g2", rig::kAudio, "field:fx", rig::kMain);
        test::addGate (*engine, "g3", rig::kAudio, "field:t", rig::kMain);
        engine->sync();

        player.setProcessor (engine.get());
        devices.addAudioCallback (&player);

        auto const folder = Engine::takesFolder().getChildFile ("AT QUITTING");
        engine->armTake (folder);
        // The card's thread is already calling the engine and may run a block between these two
        // lines, so the position is set before the transport.
        engine->clock.locateTo = 0.0;
        engine->clock.transport = 1;

        // Recording, and well into it.
        auto const waitFor = [&] (auto done)
        {
            // Gives up after 2000 pauses of 5 ms, about ten seconds, so a take that never starts
            // fails the assertion instead of hanging.
            for (int i = 0; i < 2000 && ! done(); ++i)
                juce::Thread::sleep (5);
            return done();
        };
        ASSERT_TRUE (waitFor ([&] { return engine->takeState.load() == 2; }));
        // Counted from the moment recording is seen, so at least 41 further rounds pass before the
        // program quits.
        auto const from = card->blocks.load();
        ASSERT_TRUE (waitFor ([&] { return card->blocks.load() > from + 40; }));

        // The application's way out, with the card still running.
        devices.removeAudioCallback (&player);
        player.setProcessor (nullptr);
        EXPECT_TRUE (engine->saveRig (home.folder.getChildFile ("last.moravel")));
        // The counter lives in the engine, so it is copied before the engine goes. Nothing reaches
        // the engine any more by now, so the count is final.
        auto const recorded = engine->takeSamples.load();
        // The files are looked at only after the engine is destroyed, since they have to be
        // complete by then.
        engine.reset();
        devices.closeAudioDevice();

        juce::StringArray names;
        for (auto const& f : folder.findChildFiles (juce::File::findFiles, false, "*.wav"))
            names.add (f.getFileName());
        names.sort (false);
        // One file for each of the two fields and one for the mix; the exact list also catches a
        // leftover or a missing file.
        EXPECT_EQ (names, juce::StringArray ({ "01 STEREO FX.wav", "02 TONE.wav", "MAIN OUT (THE WHOLE MIX).wav" }));

        // More than 40 blocks, or 20480 samples, so the first and the last block compared below
        // are far apart.
        ASSERT_GT (recorded, 40 * block);
        for (auto const& name : names)
        {
            bool read = false;
            auto const samples = readWav (folder.getChildFile (name), read);
            ASSERT_TRUE (read) << name;
            // Each file has to match the engine's own count, which also makes all the files
            // equally long and shows that no trailing block was dropped.
            EXPECT_EQ (samples.getNumSamples(), recorded) << name;
            EXPECT_EQ (samples.getNumChannels(), 2) << name;

            // The effect's sound from the first block to the last: nothing was
            // lost at the end. (The tone, given no note, is silent.)
            if (name.contains ("TONE"))
                continue;
            // Start of the last 512 samples. The input has a peak of 0.5, so a threshold of 0.01
            // leaves the effect plenty of room but still catches a block left at zero.
            auto const last = samples.getNumSamples() - block;
            EXPECT_GT (samples.getMagnitude (0, block), 0.01f) << name;
            EXPECT_GT (samples.getMagnitude (last, block), 0.01f) << name;
        }
    }

} // namespace
} // namespace varo::moravel
