#pragma once

// The scene bar in the header: the label "SCENES", eight scene keys and the
// ARRIVE key. A click stores the mix into an empty key or calls a stored one
// back; a popup click opens the scene's menu; ARRIVE chooses how a recalled
// scene comes in (the rig's "sceneBars"). It reads the engine's scene state
// when it paints; every 50 ms while a scene crosses in (or just after a click
// on it), every 250 ms otherwise, it looks whether that changed and repaints
// when it did: a scene stored or recalled from elsewhere (a MIDI key, HISTORY)
// shows within a quarter of a second.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel
{
class Engine;
}

namespace varo::moravel::ui
{
class SceneBar final : public juce::Component,
                       public juce::SettableTooltipClient,
                       public juce::Timer
{
public:
    SceneBar (Engine& engine, std::function<void (juce::String const&)> say);
    ~SceneBar() override;

    void mouseMove (juce::MouseEvent const& e) override;
    void mouseExit (juce::MouseEvent const& e) override;
    void mouseDown (juce::MouseEvent const& e) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    /** What the bar shows, in a few words: it is painted again when they change. */
    juce::String look() const;

    /** The key under a point of a bar of w by h: 1 to 8 a scene key, 0 ARRIVE, -1 none. */
    static int keyAt (juce::Point<int> point, int w, int h);
    int keyAt (juce::Point<int> point) const;

    /** The ARRIVE text for a number of bars: "NOW", "NEXT BAR", "CROSS 4 BARS". */
    static juce::String arriveWord (double bars);

    /** The drawn rectangle of scene key n (1 to 8), or of ARRIVE for 0. */
    static juce::Rectangle<float> keyBounds (int key, int w, int h);

    /** How wide a waiting recall's fill is for its progress (0 to 1). */
    static float fillWidth (float progress);

    /** The tooltip for a key, empty for none. */
    juce::String tooltipFor (int key) const;

    /** The scene menu of scene n and what a result does. */
    juce::PopupMenu menu (int n) const;
    static void menuChosen (juce::Component::SafePointer<SceneBar> bar, int n, int result);

    /** The ARRIVE menu and what a result does. */
    juce::PopupMenu arriveMenu() const;
    static void arriveChosen (juce::Component::SafePointer<SceneBar> bar, int result);

    /** The NAME SCENE dialog's answer: result 1 names the scene with the text
        trimmed (a blank text changes nothing). */
    static void nameChosen (juce::Component::SafePointer<SceneBar> bar, int n, juce::String const& text, int result);

    Engine& engine;
    std::function<void (juce::String const&)> say;
    int hovered = -1;

private:
    juce::String shownLook;  // look() at the last paint

    double sceneBars() const;
    void showMenu (int n);
    void showArriveMenu();
    void showNameDialog (int n);

    JUCE_DECLARE_NON_COPYABLE (SceneBar)
};

} // namespace varo::moravel::ui
