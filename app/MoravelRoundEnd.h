#pragma once

// A call on the message thread that comes after every other callback of the
// event loop's round in which it runs.
//
// On Linux the message loop waits on file descriptors, and each round copies
// the callbacks of every descriptor that is ready, then calls them in the
// order of their numbers. The host side of JUCE 7.0.5's VST3 run loop looks a
// descriptor up again inside its callback, making its entry anew when the
// product's editor has meanwhile taken it off: a product editor destroyed by
// an earlier callback of the same round leaves such an entry behind, which
// that run loop, when the last VST3 product goes, takes off the event loop a
// second time (a framework assertion, and a callback into a run loop that is
// gone when it goes in that very round). A product editor is therefore
// destroyed from here: on a descriptor numbered above every one the loop
// knows, whose callback comes last in its round.

#include <functional>
#include <memory>

#include <juce_core/juce_core.h>

namespace varo::moravel
{
class RoundEnd final
{
public:
    explicit RoundEnd (std::function<void()> call);

    /** Nothing more is called. */
    ~RoundEnd();

    /** Asks for one call, at the end of the next round of the message loop
        (at once where there is no message loop). Asking again before it
        comes adds no second call. Message thread. */
    void ask();

    /** True while a call is asked for and has not come. */
    bool pending() const;

private:
    struct State;
    std::shared_ptr<State> const state;

    JUCE_DECLARE_NON_COPYABLE (RoundEnd)
};

} // namespace varo::moravel
