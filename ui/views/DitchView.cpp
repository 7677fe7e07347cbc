/*
 * Keeps a page of cards, stones and gates in step with the rig tree and the running engine. A
 * change in the tree refreshes a card at once, or sets a dirty flag that the next timer tick turns
 * into a rebuild, so a burst of changes costs one rebuild. rebuild() matches cards to fields by
 * uid and then calls layout(), whose positions endPoint() and spoutAt() read to tell where gates
 * end and which spout lies under a point. The same timer copies peaks and loads from the engine's
 * nodes into the cards, repaints only what changed and sets its own pace.
 */
#include "ui/views/DitchView.h"
#include "ui/MoravelPacing.h"

#include <cmath>

#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelFieldNode.h"
#include "engine/rig/MoravelRig.h"
#include "ui/MoravelLearnMenus.h"
#include "ui/views/DitchCurves.h"
#include "ui/views/PageViewport.h"

namespace varo::moravel::ui
{
namespace
{
    // About 30 ticks a second, which the step of 1/30 in timerCallback() relies on: flow then
    // counts roughly in seconds.
    constexpr int kTimerMs = 33;
    constexpr float kSilentMeter = 0.0005f;  // a meter decayed below this shows nothing and rests at 0
    constexpr float kSpoutReach = 10.0f;

    /** A gate end's height on a card: the MIDI socket, the side chain, the main one. */
    float socketOffset (juce::String const& kind, bool side)
    {
        // The kind decides first, so a MIDI gate ends at the MIDI socket even when its key names a
        // side chain.
        return kind == rig::kMidi ? ditch::kMidiSocket : side ? ditch::kSideSocket : ditch::kMainSocket;
    }
} // namespace

//==============================================================================
DitchView::DitchView (Engine& e, Say s, OpenProduct open) : engine (e), say (std::move (s)), openProduct (std::move (open))
{
    // The listener belongs to this very tree object, so the engine has to outlive the page for the
    // destructor to take it off again. rebuild() is called directly so that the cards exist before
    // the first tick.
    engine.rigTree.addListener (this);
    rebuild();
    startTimer (kTimerMs);
}

DitchView::~DitchView()
{
    engine.rigTree.removeListener (this);
}

// The pointer is good only until the next rebuild(), which may delete the card. Null when no card
// has that uid.
DitchView::Card* DitchView::cardFor (juce::String const& uid) const
{
    for (auto const& card : cards)
        if (card->uid == uid)
            return card.get();
    return nullptr;
}

void DitchView::switchField (Engine& engine, juce::String const& uid)
{
    // The new state is the opposite of what the rig holds, not of what the lamp shows.
    engine.setFieldOn (uid, ! rig::fieldOn (engine.field (uid)));
}

void DitchView::rebuild()
{
    // Cleared first, so a change reported while rebuilding stays marked for the next tick.
    dirty = false;
    ++rebuilds;

    std::map<juce::String, std::unique_ptr<Card>> old;
    for (auto& card : cards)
        old[card->uid] = std::move (card);
    cards.clear();

    for (auto const& f : rig::container (engine.rigTree, rig::FIELDS))
    {
        if (! f.hasType (rig::FIELD))
            continue;
        auto const uid = rig::getString (f, rig::uid);
        if (auto found = old.find (uid); found != old.end())
        {
            // A card that is kept is still a child of the page and needs no adding. Taking its
            // entry out of the map means that what is left there afterwards belongs to no field.
            cards.push_back (std::move (found->second));
            old.erase (found);
            cards.back()->refresh();
        }
        else
        {
            cards.push_back (std::make_unique<Card> (*this, uid));
            cards.back()->refresh();
            addAndMakeVisible (*cards.back());
        }
    }
    old.clear();  // the fields of these cards are gone

    layout();
}

void DitchView::layout()
{
    juce::StringArray uids;
    for (auto const& card : cards)
        uids.add (card->uid);

    // The plan's cards come back in the order of the uids, which is the order of `cards`; the loop
    // below pairs them by index.
    auto plan = planDitch (engine, uids, getWidth(), getHeight());
    // When fit() returns true, resized() has already run layout() for the new size, so this plan,
    // made for the old one, must not be applied over it.
    if (auto* port = findParentComponentOfClass<PageViewport>(); port != nullptr && port->fit (plan.extent))
        return;  // the page took the size the rig needs and was laid out at it
    stones = std::move (plan.stones);
    cardWidth = plan.cardWidth;
    for (size_t i = 0; i < cards.size(); ++i)
        cards[i]->setBounds (plan.cards[i]);
    repaint();
}

void DitchView::resized()
{
    layout();
}

// Finds the point where a gate's line meets a card or stone: the right edge when out, else the
// left. Returns false and leaves `at` alone when the key matches neither.
bool DitchView::endPoint (juce::String const& key, bool out, juce::String const& kind, juce::Point<float>& at) const
{
    auto const end = rig::parse (key);
    if (end.kind == rig::End::field || end.kind == rig::End::side)
    {
        auto const* card = cardFor (end.name);
        if (card == nullptr)
            return false;
        auto const b = card->getBounds().toFloat();
        auto const offset = socketOffset (kind, end.kind == rig::End::side);
        // Keeps the end on a short card: on one 60 high it lies no lower than 52, whatever the
        // socket's offset.
        at = { out ? b.getRight() : b.getX(), b.getY() + juce::jmin (b.getHeight() - 8.0f, offset) };
        return true;
    }

    for (auto const& stone : stones)
    {
        if (stone.id == key)
        {
            at = { out ? stone.bounds.getRight() : stone.bounds.getX(), stone.bounds.getCentreY() };
            return true;
        }
    }
    return false;
}

// The first match wins, not the nearest: cards before stones, and on a card audio before MIDI. The
// outputs are set only when it returns true.
bool DitchView::spoutAt (juce::Point<float> p, juce::String& key, juce::String& kind, juce::Point<float>& at) const
{
    for (auto const& card : cards)
    {
        auto const b = card->getBounds().toFloat();
        juce::Point<float> const audio { b.getRight(), b.getY() + ditch::kMainSocket };
        juce::Point<float> const midi { b.getRight(), b.getY() + juce::jmin (b.getHeight() - 8.0f, ditch::kMidiSocket) };
        if (card->hasOut && p.getDistanceFrom (audio) < kSpoutReach)
        {
            key = "field:" + card->uid;
            kind = rig::kAudio;
            at = audio;
            return true;
        }
        if (card->makesMidi && p.getDistanceFrom (midi) < kSpoutReach)
        {
            key = "field:" + card->uid;
            kind = rig::kMidi;
            at = midi;
            return true;
        }
    }

    for (auto const& stone : stones)
    {
        // The whole stone and 4 pixels around it count, not just its socket, but the line still
        // starts at the middle of the right edge.
        if (stone.spout && stone.bounds.expanded (4.0f).contains (p))
        {
            key = stone.id;
            kind = stone.midi ? rig::kMidi : rig::kAudio;
            at = { stone.bounds.getRight(), stone.bounds.getCentreY() };
            return true;
        }
    }
    return false;
}

void DitchView::timerCallback()
{
    // Comes first, so that the loop below meets the cards of the present fields.
    if (dirty)
        rebuild();

    // Only what changed is painted again: the whole page while the drops run
    // (and once when they stop), or when a gate's reason changes its colour;
    // else a card's meter strip when its bar moved, a card when its load
    // figure or its reason changed. Left alone and silent, nothing is painted.
    auto const playing = engine.clock.playing.load();
    if (playing)
        flow += 1.0f / 30.0f;
    auto whole = playing || playing != flowing;
    flowing = playing;

    juce::String whys;
    // Each gate adds a line even when it has no reason. A reason passing from the first of two
    // gates to the second thus turns "X\n\n" into "\nX\n" and is noticed.
    for (auto const& gate : rig::container (engine.rigTree, rig::GATES))
        if (gate.hasType (rig::GATE))
            whys << engine.gateWhy (rig::getString (gate, rig::uid)) << '\n';
    if (whys != gateWhys)
    {
        gateWhys = whys;
        whole = true;
    }

    auto const showing = isShowing();
    auto moving = playing || whole;
    for (auto const& card : cards)
    {
        auto* node = engine.fieldNode (card->uid);
        // A node can come or go without any change in the tree, so the lamp and sockets are
        // checked here.
        if (card->alive != (node != nullptr))
            card->refresh();
        if (node != nullptr)
        {
            // Reading also resets the peak, so each tick gets only what came since the last one.
            // While the page is hidden the peak is left untouched.
            auto const taken = showing ? node->peak.exchange (0.0f) : 0.0f;
            // A louder peak shows at once, then the bar falls by 14 % a tick: 1, 0.86, 0.74.
            // Multiplying alone would take very long to reach 0 and keep the timer fast; with the
            // cut below, a full bar is at rest after 51 ticks, about 1.7 seconds.
            card->meter = juce::jmax (card->meter * 0.86f, taken);
            if (card->meter < kSilentMeter)
                card->meter = 0.0f;
            card->cpu = node->cpu.load();
            moving = moving || card->meter > 0.0f;
        }
        // Repainting the page includes its cards, so they ask for themselves only when it is not
        // due.
        if (! whole)
            card->repaintWhatChanged();
    }
    if (whole)
        repaint();

    // Fast while the drops run or a meter falls; else the gates' reasons and
    // the cards' lamps are looked at a few times a second.
    pace (*this, moving ? kTimerMs : showing ? kIdleMs : kHiddenMs);
}

void DitchView::valueTreePropertyChanged (juce::ValueTree& tree, juce::Identifier const& property)
{
    if (tree.hasType (rig::FIELD))
    {
        if (auto* card = cardFor (rig::getString (tree, rig::uid)))
            card->refresh();
        if (property == rig::product)
        {
            dirty = true;
            // The timer may be at its slow pace, so it is sped up to bring the rebuild within a
            // tick.
            pace (*this, kTimerMs);
        }
    }
    else if (tree.hasType (rig::GATE))
    {
        // A loop gives no depth, so a change of it moves the columns.
        if (property == rig::src || property == rig::dst || property == rig::kind || property == rig::loop)
        {
            dirty = true;
            pace (*this, kTimerMs);
        }
    }
    else if (tree.hasType (rig::PORT))
    {
        dirty = true;
        pace (*this, kTimerMs);
    }
    // Enough for the rest, such as a gate's amount or switch, which move no card.
    repaint();
}

void DitchView::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    // Taken for any child of any branch. No repaint is needed here, as the rebuild ends in
    // layout().
    dirty = true;
    pace (*this, kTimerMs);
}

void DitchView::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    dirty = true;
    pace (*this, kTimerMs);
}

void DitchView::valueTreeRedirected (juce::ValueTree&)
{
    // The tree now refers to other data, so every card has to be matched against the new fields.
    dirty = true;
    pace (*this, kTimerMs);
}

//==============================================================================
DitchView::Card::Card (DitchView& page, juce::String id) : owner (page), uid (std::move (id))
{
    // Clicks on the card's own surface pass through to the page behind it, while the lamp and the
    // level bar still get theirs.
    setInterceptsMouseClicks (false, true);
    auto& engine = owner.engine;

    // The button must not flip itself: the click changes the rig, and refresh() then sets the lamp
    // from it.
    light.setClickingTogglesState (false);
    light.setTooltip ("ON / OFF. OFF keeps every setting: an effect lets the water through dry, an instrument goes quiet");
    // `engine` is itself a reference, so the lambda refers to the Engine and not to a local that
    // ends with this constructor.
    light.onClick = [this, &engine] { switchField (engine, uid); };
    light.onLearn = [this, &engine] { showLearnMenu (engine, "field:" + uid + ":on", &light, owner.say); };
    addAndMakeVisible (light);

    level.setSliderStyle (juce::Slider::LinearBar);
    level.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // 1.0 is 0 dB, so the top of the bar is a boost of just under 2 dB.
    level.setRange (0.0, 1.25, 0.001);
    level.setDoubleClickReturnValue (true, 1.0);
    level.setScrollWheelEnabled (false);  // the wheel scrolls the page; a bar passing under the pointer keeps its level
    level.setTooltip ("LEVEL of what leaves this field (double-click: back to 0 dB; right-click: MIDI LEARN)");
    level.onDragStart = [this] { freshDrag = held = true; };
    level.onDragEnd = [this] { held = false; };
    level.onValueChange = [this, &engine]
    {
        // The last argument is true for the first change of a drag and false for the others: three
        // changes in one drag send true, false, false. A change with no drag held sends true each
        // time.
        engine.setFieldLevel (uid, (float) level.getValue(), freshDrag || ! held);
        freshDrag = false;
    };
    level.onLearn = [this, &engine] { showLearnMenu (engine, "field:" + uid + ":level", &level, owner.say); };
    addAndMakeVisible (level);
}

DitchView::Card::~Card() = default;

void DitchView::Card::refresh()
{
    auto& engine = owner.engine;
    auto const f = engine.field (uid);
    product = rig::getString (f, rig::product);
    kind = rig::getString (f, rig::kind);
    on = rig::fieldOn (f);

    // Silent, because a notification would run onValueChange and send the level just read back to
    // the engine.
    level.setValue ((double) (float) rig::fieldLevel (f), juce::dontSendNotification);
    light.setToggleState (on, juce::dontSendNotification);

    auto* node = engine.fieldNode (uid);
    alive = node != nullptr;
    if (node != nullptr)
    {
        auto const* instance = node->instance.get();
        int main = 0;
        if (instance != nullptr && instance->getBusCount (true) > 0)
            main = instance->getBus (true, 0)->getNumberOfChannels();
        hasIn = main > 0;
        // The first input bus is the main input, and channels beyond it count as a side chain:
        // with 2 on that bus and 4 in total there is one.
        hasSide = instance != nullptr && instance->getTotalNumInputChannels() > main;
        hasOut = node->getTotalNumOutputChannels() > 0;
        takesMidi = node->acceptsMidi();
        makesMidi = node->producesMidi();
        if (kind == rig::kHardware)
            hasIn = hasSide = false;
    }
    else
    {
        // With no node to ask, the sockets follow from the kind, so gates still have somewhere to
        // end. An effect gets audio in and out, a MIDI tool MIDI in and out, and any other kind
        // MIDI in and audio out.
        hasIn = kind == rig::kEffect;
        hasOut = kind != rig::kMidiTool;
        takesMidi = kind != rig::kEffect;
        makesMidi = kind == rig::kMidiTool;
        hasSide = false;
    }

    level.setVisible (hasOut);
    repaint();
}

DitchView::Card::Shown DitchView::Card::shownNow() const
{
    Shown now;
    auto const w = (float) juce::jmax (0, getWidth() - 1);
    if (hasOut)
    {
        now.meterWidth = juce::jmax (0.0f, (w - 24.0f) * juce::jlimit (0.0f, 1.0f, meter));
        now.meterHot = meter > 1.0f;
    }
    now.load = alive && cpu > 0.005f && w > 150.0f ? juce::roundToInt (cpu * 100.0f) : -1;
    now.why = owner.engine.fieldWhy (uid);
    return now;
}

void DitchView::Card::repaintWhatChanged()
{
    auto const now = shownNow();
    // The figure and the reason lie outside the meter strip, so either one needs the whole card.
    if (now.load != shown.load || now.why != shown.why)
    {
        repaint();
        return;
    }
    if (std::abs (now.meterWidth - shown.meterWidth) > 0.001f || now.meterHot != shown.meterHot)
    {
        auto const bottom = 0.5f + (float) juce::jmax (0, getHeight() - 1);
        // One pixel more above and below than the 3 pixel strip. On a card 100 high this is 73.5
        // to 78.5, widened to whole pixels.
        repaint (juce::Rectangle<float> (0.0f, bottom - 26.0f, (float) getWidth(), 5.0f).getSmallestIntegerContainer());
    }
}

void DitchView::Card::resized()
{
    light.setBounds (8, 9, 13, 13);
    // Sits just below the meter strip, which ends 22.5 pixels above the card's lower edge.
    level.setBounds (12, getHeight() - 20, getWidth() - 24, 11);
}

} // namespace varo::moravel::ui
