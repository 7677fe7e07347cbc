// How the press that closed a popup is held back: a component of no size,
// made modal in the window under the mouse at the moment the popup goes, blocks
// the press (JUCE tests for a modal component right after the popup is told of
// the press, before it hands the press on), its drags and its release; a timer
// lets go once JUCE has seen every button come up, and the next press lets go
// at once.

#include "ui/MoravelClickGuard.h"

#include <memory>
#include <set>

namespace varo::moravel
{
namespace
{
    constexpr int kTickMs = 15;

    /** The popup windows being watched: while one of them is the foremost
        modal component a menu is still open, so a submenu closing under a
        held button is no dismissing press. */
    std::set<juce::Component const*>& watched()
    {
        static std::set<juce::Component const*> windows;
        return windows;
    }

    bool anyButtonDown()
    {
        return juce::Desktop::getInstance().getNumDraggingMouseSources() > 0;
    }

    /** The window under the pressing mouse: where the press would go. */
    juce::Component* pressedWindow()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumDraggingMouseSources(); ++i)
            if (auto* source = desktop.getDraggingMouseSource (i))
                if (auto* under = source->getComponentUnderMouse())
                    return under->getTopLevelComponent();
        return nullptr;
    }

    /** Blocks the press while it is modal: the press that starts it, its
        drags and its release. A new press (events come in batches when the
        program is busy) ends the block at once and goes where it was meant. */
    class Shield final : public juce::Component
    {
    public:
        Shield() : press (juce::Desktop::getInstance().getMouseButtonClickCounter())
        {
            setInterceptsMouseClicks (false, false);
            setWantsKeyboardFocus (false);
        }

        void inputAttemptWhenModal() override
        {
            if (juce::Desktop::getInstance().getMouseButtonClickCounter() != press)
                exitModalState (0);
        }

    private:
        int const press;
    };

    class Hold final : private juce::Timer,
                       private juce::ComponentListener
    {
    public:
        static std::unique_ptr<Hold>& current()
        {
            static std::unique_ptr<Hold> hold;
            return hold;
        }

        static bool blocking() { return current() != nullptr && current()->shield.isCurrentlyModal (false); }

        static void begin()
        {
            if (blocking() || ! anyButtonDown())
                return;
            current().reset();
            if (auto* window = pressedWindow())
                current().reset (new Hold (*window));
        }

        ~Hold() override
        {
            stopTimer();
            if (window != nullptr)
                window->removeComponentListener (this);
            if (shield.isCurrentlyModal (false))
                shield.exitModalState (0);
            if (auto* parent = shield.getParentComponent())
                parent->removeChildComponent (&shield);
        }

    private:
        explicit Hold (juce::Component& w) : window (&w)
        {
            w.addAndMakeVisible (shield);
            w.addComponentListener (this);
            shield.enterModalState (false, nullptr, false);
            startTimer (kTickMs);
        }

        static void end() { current().reset(); }

        void timerCallback() override
        {
            // JUCE counts a button down until it has seen its release; a
            // release it never saw is made up at the next move of the mouse.
            if (! shield.isCurrentlyModal (false) || ! anyButtonDown())
                end();
        }

        void componentBeingDeleted (juce::Component& c) override
        {
            c.removeComponentListener (this);
            window = nullptr;
            end();
        }

        juce::Component::SafePointer<juce::Component> window;
        Shield shield;
    };

    /** Lives as long as its popup and starts a hold when the popup is hidden
        under a pressed button. */
    class Watch final : private juce::ComponentListener
    {
    public:
        explicit Watch (juce::Component& p) : popup (p)
        {
            watched().insert (&popup);
            popup.addComponentListener (this);
        }

    private:
        ~Watch() override
        {
            popup.removeComponentListener (this);
            watched().erase (&popup);
        }

        void componentVisibilityChanged (juce::Component& c) override
        {
            if (c.isVisible() || ! anyButtonDown())
                return;
            if (auto const* front = juce::Component::getCurrentlyModalComponent(); front != nullptr
                && watched().count (front) > 0)
                return;  // a submenu closed; its menu is still open
            Hold::begin();
        }

        void componentBeingDeleted (juce::Component&) override { delete this; }

        juce::Component& popup;
    };
} // namespace

void guardDismissingPress (juce::Component& popup)
{
    new Watch (popup);  // deletes itself with the popup
}

bool holdingDismissingPress()
{
    return Hold::blocking();
}

} // namespace varo::moravel
