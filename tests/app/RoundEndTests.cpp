// The call at the end of the message loop's round, where product windows are
// destroyed: it comes after the callbacks of every descriptor that was ready
// in its round (a product editor's among them), once however often it was
// asked for, and not at all once its owner has gone.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <juce_events/juce_events.h>

#include "app/MoravelRoundEnd.h"

namespace varo::moravel
{
namespace
{
    /** A pipe whose read end sits high among the descriptors, as a product's
        connection to the display does, registered with the message loop. */
    class ReadyDescriptor
    {
    public:
        explicit ReadyDescriptor (std::function<void()> onReady)
        {
            int ends[2];
            if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
                return;
            readEnd = ::fcntl (ends[0], F_DUPFD_CLOEXEC, 200);
            ::close (ends[0]);
            writeEnd = ends[1];
            juce::LinuxEventLoop::registerFdCallback (readEnd, [this, onReady] (int)
                                                      {
                                                          char drained[16];
                                                          while (::read (readEnd, drained, sizeof (drained)) > 0) {}
                                                          onReady();
                                                      });
        }

        ~ReadyDescriptor()
        {
            juce::LinuxEventLoop::unregisterFdCallback (readEnd);
            ::close (readEnd);
            ::close (writeEnd);
        }

        void makeReady() const { [[maybe_unused]] auto const n = ::write (writeEnd, "x", 1); }

        int readEnd = -1;
        int writeEnd = -1;
    };

    void runTheLoop()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    TEST (RoundEnd, ComesAfterEveryCallbackOfItsRoundAndOnce)
    {
        juce::StringArray order;
        ReadyDescriptor product ([&order] { order.add ("product"); });
        ASSERT_GT (product.readEnd, 0);
        RoundEnd end ([&order] { order.add ("end"); });

        product.makeReady();
        juce::MessageManager::callAsync ([&order] { order.add ("message"); });
        end.ask();
        end.ask();
        EXPECT_TRUE (end.pending());
        runTheLoop();

        EXPECT_EQ (order.joinIntoString (" "), "message product end");
        EXPECT_FALSE (end.pending());

        // Asked again, it comes again.
        end.ask();
        runTheLoop();
        EXPECT_EQ (order.joinIntoString (" "), "message product end end");
    }

    TEST (RoundEnd, NothingComesOnceItsOwnerHasGone)
    {
        auto calls = 0;
        {
            RoundEnd end ([&calls] { ++calls; });
            end.ask();
        }
        runTheLoop();
        EXPECT_EQ (calls, 0);
    }
} // namespace
} // namespace varo::moravel
