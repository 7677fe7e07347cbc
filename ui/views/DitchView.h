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

    DitchView (Engine& engine, Say say, OpenProduct openProduct);
    ~DitchView() override;

    void mouseDown (juce::MouseEvent const& event) override;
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

    Engine& engine;
    Say say;
    OpenProduct openProduct;
    std::vector<std::unique_ptr<Card>> cards;
    std::vector<Stone> stones;
    std::map<juce::String, juce::Path> gateHits;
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
    bool dirty = false;

    /** How many times rebuild ran. */
    int rebuilds = 0;
    float cardWidth = 176.0f;

private:
    void paintGate (juce::Graphics& g, juce::ValueTree const& gate);
    void paintStone (juce::Graphics& g, Stone const& stone);

    JUCE_DECLARE_NON_COPYABLE (DitchView)
};

} // namespace varo::moravel::ui
