#include "app/MoravelRoundEnd.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <fcntl.h>
 #include <sys/eventfd.h>
 #include <unistd.h>

 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace varo::moravel
{
struct RoundEnd::State
{
    std::function<void()> call;
    int fd = -1;
    bool alive = true;

    void stop()
    {
       #if JUCE_LINUX || JUCE_BSD
        if (fd >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback (fd);
            ::close (fd);
        }
       #endif
        fd = -1;
    }
};

RoundEnd::RoundEnd (std::function<void()> call) : state (std::make_shared<State>())
{
    state->call = std::move (call);
}

RoundEnd::~RoundEnd()
{
    state->alive = false;
    state->stop();
}

bool RoundEnd::pending() const
{
    return state->fd >= 0;
}

void RoundEnd::ask()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (state->fd >= 0)
        return;

    // Without a message loop there is no round to wait for.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        state->call();
        return;
    }

   #if JUCE_LINUX || JUCE_BSD
    // Readable at once, and numbered above every descriptor the loop knows.
    auto const first = ::eventfd (1, EFD_CLOEXEC | EFD_NONBLOCK);
    auto highest = first;
    for (auto const known : juce::LinuxEventLoopInternal::getRegisteredFds())
        highest = juce::jmax (highest, known);
    auto const fd = first >= 0 && highest > first ? ::fcntl (first, F_DUPFD_CLOEXEC, highest + 1) : first;
    if (fd != first && first >= 0)
        ::close (first);

    if (fd >= 0)
    {
        state->fd = fd;
        // A copy of this callback may still be called in the round in which
        // the owner goes: it holds the state, never the owner.
        juce::LinuxEventLoop::registerFdCallback (fd, [weak = std::weak_ptr<State> (state)] (int descriptor)
                                                  {
                                                      auto const s = weak.lock();
                                                      if (s == nullptr || ! s->alive || s->fd != descriptor)
                                                          return;
                                                      s->stop();
                                                      s->call();
                                                  });
        return;
    }
   #endif

    // No descriptor to be had: the next message will do.
    juce::MessageManager::callAsync ([weak = std::weak_ptr<State> (state)]
                                     {
                                         if (auto const s = weak.lock(); s != nullptr && s->alive)
                                             s->call();
                                     });
}

} // namespace varo::moravel
