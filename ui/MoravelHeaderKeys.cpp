#include "ui/MoravelHeaderKeys.h"

namespace varo::moravel
{
HeaderKeys::HeaderKeys (juce::Component& mainComponent, std::function<bool (juce::KeyPress const&)> act,
                        std::function<void()> up)
    : main (mainComponent), shortcut (std::move (act)), keyUp (std::move (up))
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

HeaderKeys::~HeaderKeys()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    listenOn (nullptr);
    if (window != nullptr)
        window->removeKeyListener (this);
}

bool HeaderKeys::guarded (juce::Component const* focused)
{
    if (focused == nullptr || dynamic_cast<juce::TextEditor const*> (focused) != nullptr)
        return false;
    return dynamic_cast<juce::Button const*> (focused) != nullptr || dynamic_cast<juce::Slider const*> (focused) != nullptr
           || dynamic_cast<juce::ComboBox const*> (focused) != nullptr;
}

void HeaderKeys::listenOn (juce::Component* next)
{
    if (control == next)
        return;
    if (control != nullptr)
        control->removeKeyListener (this);
    control = next;
    if (control != nullptr)
        control->addKeyListener (this);
}

void HeaderKeys::globalFocusChanged (juce::Component* focused)
{
    // The window itself holds the focus when the control that held it went
    // (THE RIVER rebuilds its boxes after a choice): a key then never passes
    // the main component.
    if (auto* top = main.getTopLevelComponent(); top != &main && top != window.getComponent())
    {
        if (window != nullptr)
            window->removeKeyListener (this);
        window = top;
        window->addKeyListener (this);
    }

    listenOn (guarded (focused) && main.isParentOf (focused) ? focused : nullptr);
}

bool HeaderKeys::keyPressed (juce::KeyPress const& key, juce::Component* origin)
{
    if (origin == window.getComponent() && origin != nullptr)
        return shortcut (key);

    if (shortcut (key))
        return true;

    // RETURN and SPACE with any modifier: no press of the focused control.
    auto const code = key.getKeyCode();
    return code == juce::KeyPress::returnKey || code == juce::KeyPress::spaceKey;
}

bool HeaderKeys::keyStateChanged (bool isKeyDown, juce::Component*)
{
    // Heard by the focused control and the window whatever holds the focus
    // (the framework's controls leave a key's release to their parents).
    if (! isKeyDown && keyUp)
        keyUp();
    return false;
}

//==============================================================================

bool HeldKeys::pressed (int keyCode)
{
    // A press the window system hasn't seen has no repeats to tell apart.
    if (! isDown (keyCode))
    {
        held.removeAllInstancesOf (keyCode);
        return true;
    }
    if (held.contains (keyCode))
        return false;
    held.add (keyCode);
    return true;
}

void HeldKeys::letGo()
{
    held.removeIf ([this] (int keyCode) { return ! isDown (keyCode); });
}

} // namespace varo::moravel
