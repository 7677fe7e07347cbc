#pragma once

// THE DITCH: the rig seen from above. River stones at the left edge, outlet
// stones at the right edge, one card per field in columns by how far
// downstream it lies, and the gates drawn as curves between them.
//
// The page keeps itself current from the rig tree: a structural change marks
// it dirty and its 33 ms timer rebuilds; a field's property refreshes that
// card at once.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/MoravelLearnable.h"
#include "ui/views/DitchLayout.h"

namespace varo::moravel
{
class Engine;
}

namespace varo::moravel::ui
{
class DitchView final : public juce::Component,
                        public juce::SettableTooltipClient,
                        public juce::Timer,
                        public juce::ValueTree::Listener
{
public:
    using Say = std::function<void (juce::String const&)>;
    using OpenProduct = std::function<void (juce::String const& uid)>;
    using Stone = DitchStone;

    /** One field on the page: its lamp, its LEVEL bar, its sockets and spouts. */
    class Card final : public juce::Component
    {
    public:
        /** The ON / OFF lamp; it shows the field's on state and never toggles itself. */
        class Light final : public Learnable<juce::TextButton>
        {
        public:
            void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
        };

        Card (DitchView& owner, juce::String uid);
        ~Card() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        /** Pulls the card's state from the rig tree and the engine, without notifications. */
        void refresh();

        /** What the last paint showed of the meter, the load and the reason. */
        struct Shown
        {
            float meterWidth = 0.0f;
            bool meterHot = false;
            int load = -1;  // the whole percent shown, -1 for none
            juce::String why;
        };
        Shown shownNow() const;

        /** Repaints the card when its load or reason changed since it was last
            painted, else only its meter strip when the bar moved, else nothing. */
        void repaintWhatChanged();
        Shown shown;

        DitchView& owner;
        juce::String const uid;
        juce::String product;
        juce::String kind;
        bool on = true;
        bool alive = false;
        bool hasIn = false;
        bool hasOut = true;
        bool takesMidi = false;
        bool makesMidi = false;
        bool hasSide = false;
        bool freshDrag = false;
        float meter = 0.0f;
        float cpu = 0.0f;
        Light light;
        Learnable<juce::Slider> level;

    private:
        bool held = false;  // a mouse button is down on the LEVEL bar

        JUCE_DECLARE_NON_COPYABLE (Card)
    };

    /** Shows a menu of the page and hands the chosen item id to the handler
        (0 when dismissed). */
    using ShowMenu = std::function<void (juce::PopupMenu, std::function<void (int)>)>;

    DitchView (Engine& engine, Say say, OpenProduct openProduct);
    ~DitchView() override;

    // The gestures (DitchGestures.cpp).
    void mouseMove (juce::MouseEvent const& event) override;
    void mouseExit (juce::MouseEvent const& event) override;
    void mouseDown (juce::MouseEvent const& event) override;
    void mouseDrag (juce::MouseEvent const& event) override;
    void mouseUp (juce::MouseEvent const& event) override;
    void mouseDoubleClick (juce::MouseEvent const& event) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, juce::Identifier const& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    /** Reconciles the cards with the rig's fields, then lays out. */
    void rebuild();

    /** Builds the stones and places stones and cards. */
    void layout();

    /** Where a gate end with this key sits on the page. */
    bool endPoint (juce::String const& key, bool out, juce::String const& kind, juce::Point<float>& at) const;

    /** The spout under a point. */
    bool spoutAt (juce::Point<float> p, juce::String& key, juce::String& kind, juce::Point<float>& at) const;

    /** The card whose field has that uid, or null. */
    Card* cardFor (juce::String const& uid) const;

    /** Ends a dig at p: digs to the card or outlet stone there, or asks which
        input of a card with a side chain is meant. */
    void finishDig (juce::Point<float> p);

    /** What lies under a point: a gate's uid (empty for none), the card (its
        bounds grown 6 px left and right), the stone (grown 6 px all round).
        For a gate, what is drawn on top takes the point: the knobs (drawn
        over the cards), then the cards and stones (drawn over the curves),
        then the curves; of two, the one drawn last. */
    juce::String gateAt (juce::Point<float> p) const;
    Card* cardAt (juce::Point<float> p) const;
    Stone const* stoneAt (juce::Point<float> p) const;

    /** The card menu and the ground menu (DitchMenus.cpp). */
    void fieldMenu (Card& card);
    void groundMenu();

    /** Switches a field to the opposite of what its lamp shows. */
    static void switchField (Engine& engine, juce::String const& uid);

    /** The page's menus at the mouse, asynchronously. */
    static void showAtMouse (juce::PopupMenu menu, std::function<void (int)> handler);

    Engine& engine;
    Say say;
    OpenProduct openProduct;
    std::vector<std::unique_ptr<Card>> cards;
    std::vector<Stone> stones;
    std::map<juce::String, juce::Path> gateHits;

    /** A gate as the last paint drew it. */
    struct DrawnGate
    {
        juce::String uid;
        juce::Point<float> knob;  // the middle of its knob, where no card covers it if it can
        juce::uint32 colour = 0;  // its water, gold or hot
        float amount = 0.0f;      // 0 .. 1
        bool on = false;
        bool midi = false;
        bool loop = false;
        juce::String why;         // why it carries no water, when it should
    };

    /** The label over a gate's knob under the mouse: its ends and its amount
        ("TELBAN > MAIN OUT  100 %"; a MIDI gate's shape in place of the
        amount), then what else is true of it (a loop, closed, why it is dry). */
    juce::String gateLabel (DrawnGate const& gate) const;

    /** The gates of the last paint, in the order they were drawn (the rig's). */
    std::vector<DrawnGate> drawnGates;
    juce::String hoverGate;
    juce::String grabbedGate;
    float grabStart = 0.0f;
    bool moved = false;
    juce::String digSource;
    juce::String digKind;
    juce::Point<float> digStart;
    juce::Point<float> digEnd;
    bool digging = false;
    float flow = 0.0f;
    bool flowing = false;       // the drops ran at the last tick
    juce::String gateWhys;      // the gates' reasons at the last tick, one a line
    bool dirty = false;

    /** How many times rebuild ran. */
    int rebuilds = 0;
    float cardWidth = 176.0f;

    /** How the page shows its menus; a test puts a recorder here. */
    ShowMenu showMenu = showAtMouse;

private:
    void paintGate (juce::Graphics& g, juce::ValueTree const& gate);
    void paintKnob (juce::Graphics& g, DrawnGate const& gate);
    void paintStone (juce::Graphics& g, Stone const& stone);

    JUCE_DECLARE_NON_COPYABLE (DitchView)
};

} // namespace varo::moravel::ui
