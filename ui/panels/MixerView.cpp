/*
 * Keeps a row of strips, one for each field in mixer::stripOrder(), in step with the rig tree,
 * beside a fixed master strip and a macro row. Tree changes take two routes: a changed value
 * refreshes the existing strips at once, while a change to which strips or sends there should be
 * only sets dirty. The timer's tick() does the pending rebuild, once no strip is held, and then
 * moves the meters. Adding a return runs through a menu whose answer arrives later and is looked
 * up in a shared list.
 */
#include "ui/panels/MixerView.h"
#include "ui/MoravelPacing.h"

#include "engine/graph/MoravelAudioNodes.h"
#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelFieldNode.h"
#include "ui/panels/MacroRow.h"
#include "ui/panels/MasterStrip.h"
#include "ui/panels/MixerStrip.h"
#include "ui/panels/MixerViewLayout.h"

namespace varo::moravel::ui
{
namespace
{
    // Factor per tick, not per second: a peak of 1.0 falls to 0.85, then 0.7225, so the timer's
    // interval sets how fast the meters drop.
    constexpr float kDecay = 0.85f;

    /** Takes an atomic peak, leaving 0 behind. */
    float take (std::atomic<float>& peak) { return peak.exchange (0.0f); }

    /** A peak below the meter's floor lights nothing: it rests at 0 rather
        than decaying for ever. */
    float settle (float peak) { return peak < mixer::kMeterFloor ? 0.0f : peak; }
}

MixerView::MixerView (Engine& e, Callback statusCallback, Callback productCallback)
    : engine (e), say (std::move (statusCallback)), openProduct (std::move (productCallback))
{
    addAndMakeVisible (viewport);
    // False leaves the holder with this page; the viewport must not delete a member.
    viewport.setViewedComponent (&holder, false);
    viewport.setScrollBarsShown (false, true, false, false);

    addAndMakeVisible (addReturnButton);
    addReturnButton.setTooltip ("+ RETURN: add an effect (FOSK, LORVENTA, BRINDOSA ...) as a shared return every "
                                "strip can send to");
    addReturnButton.onClick = [this] { showReturnMenu(); };

    // Both must exist before rebuild(), which calls resized() and sets their bounds.
    master = std::make_unique<MasterStrip> (*this);
    macros = std::make_unique<MacroRow> (*this);
    addAndMakeVisible (*macros);
    addAndMakeVisible (*master);

    engine.rigTree.addListener (this);
    rebuild();
    startTimer (kMeterMs);
}

MixerView::~MixerView()
{
    engine.rigTree.removeListener (this);
    stopTimer();
}

//==============================================================================
void MixerView::rebuild()
{
    // Cleared first, so a change reported during the rebuild marks the page dirty again and is not
    // lost.
    dirty = false;
    ++rebuilds;
    // The uids are copied out before the strips go; they tell afterwards which strip is new.
    juce::StringArray before;
    for (auto const& strip : strips)
        before.add (strip->uid);
    while (! strips.empty())
        strips.pop_back();

    auto const order = mixer::stripOrder (engine.rigTree);
    firstReturn = order.firstReturn;
    for (auto const& uid : order.uids)
    {
        auto strip = std::make_unique<Strip> (*this, uid);
        strip->refresh();
        holder.addAndMakeVisible (*strip);
        strips.push_back (std::move (strip));
    }

    // Gives the new strips their bounds, which the scrolling below reads.
    resized();
    repaint();

    // A return that came while the row scrolls is scrolled into view.
    if (before.isEmpty())
        return;
    for (auto i = (size_t) juce::jmax (0, firstReturn); i < strips.size(); ++i)
    {
        if (before.contains (strips[i]->uid))
            continue;
        auto const b = strips[i]->getBounds();
        auto x = viewport.getViewPositionX();
        // Scrolls no further than needed: in a view 400 wide at 0, a strip from 450 to 540 moves
        // the view to 140. The second test comes last so that the left edge wins when a strip is
        // wider than the view.
        if (b.getRight() > x + viewport.getViewWidth())
            x = b.getRight() - viewport.getViewWidth();
        if (b.getX() < x)
            x = b.getX();
        viewport.setViewPosition (x, viewport.getViewPositionY());
        break;
    }
}

void MixerView::resized()
{
    auto const layout = mixer::page (getWidth(), getHeight());
    addReturnButton.setBounds (layout.addReturn);
    macros->setBounds (layout.macros);
    master->setBounds (layout.master);
    viewport.setBounds (layout.viewport);

    // Uses the viewport's size, so its bounds have to be set first.
    auto const row = mixer::row ((int) strips.size(), firstReturn, viewport.getWidth(), viewport.getHeight());

    holder.setSize (row.holderWidth, row.holderHeight);
    for (size_t i = 0; i < strips.size(); ++i)
        strips[i]->setBounds (row.strips[i]);
}

void MixerView::paint (juce::Graphics& g)
{
    auto const& p = getPalette (currentSkin());
    if (getWidth() > 0)
    {
        g.setColour (juce::Colour (p.edge));
        g.fillRect (0, 63, getWidth(), 1);
    }
    if (strips.empty())
    {
        g.setFont (LookAndFeel::heading (13.0f));
        g.setColour (juce::Colour (p.edge));
        g.drawText ("NOTHING ON THE RIG YET.  + ADD A VARO PRODUCT", viewport.getBounds(), juce::Justification::centred,
                    true);
    }
}

//==============================================================================
void MixerView::timerCallback()
{
    tick (isShowing());
    pace (*this, isShowing() ? kMeterMs : kHiddenMs);
}

void MixerView::visibilityChanged()
{
    // Returns to the meter interval at once instead of waiting for a timer call at the hidden one.
    if (isShowing())
        pace (*this, kMeterMs);
}

// The master fader is left out, because a rebuild does not replace the master strip.
bool MixerView::stripHeld() const
{
    for (auto const& strip : strips)
        if (strip->held())
            return true;
    return false;
}

void MixerView::tick (bool showing)
{
    // Waiting for the tick joins many tree changes into one rebuild and keeps a strip from being
    // destroyed inside its own callback, as when a send knob adds a gate. While a slider is held,
    // dirty stays set and the next tick tries again.
    if (dirty && ! stripHeld())
        rebuild();

    macros->refresh();

    // A meter is painted again only when what it lights changed: left alone
    // and silent, the page paints nothing.
    for (auto& strip : strips)
    {
        auto* node = engine.fieldNode (strip->uid);
        if (node == nullptr)
            continue;
        // On a hidden page the node's peak is left alone and the shown value only decays.
        auto const peak = showing ? take (node->peak) : 0.0f;
        auto const before = strip->shownPeak;
        // Rises at once, falls slowly: from 0.5, a new peak of 0.9 shows 0.9, while one of 0.2
        // shows 0.425.
        strip->shownPeak = settle (juce::jmax (before * kDecay, peak));
        if (mixer::sameFill (strip->meterArea, before, strip->shownPeak))
            continue;

        auto const area = strip->meterArea.expanded (2.0f).getSmallestIntegerContainer()
                              .getIntersection (strip->getLocalBounds());
        if (! area.isEmpty())
            strip->repaint (area);
    }

    // Looked up by id on each tick, so no pointer to the node is kept between ticks.
    if (auto* node = engine.graph.getNodeForId (engine.masterNode))
        if (auto* m = dynamic_cast<Master*> (node->getProcessor()))
        {
            auto const left = master->shownLeft;
            auto const right = master->shownRight;
            master->shownLeft = settle (juce::jmax (left * kDecay, take (m->peakL)));
            master->shownRight = settle (juce::jmax (right * kDecay, take (m->peakR)));
            auto const area = master->meterArea;
            if (! mixer::sameFill (area, left, master->shownLeft) || ! mixer::sameFill (area, right, master->shownRight))
                master->repaint (area.expanded (2.0f).getSmallestIntegerContainer().getIntersection (master->getLocalBounds()));
        }
}

//==============================================================================
void MixerView::refreshStrips()
{
    for (auto& strip : strips)
        strip->refresh();
    master->refresh();
}

void MixerView::valueTreePropertyChanged (juce::ValueTree& tree, juce::Identifier const& property)
{
    // A field's return flag changes the order of strips and the choice of sends; a gate's ends can
    // change which sends would loop. Both need new strips, not new values.
    if ((tree.hasType (rig::FIELD) && property == rig::ret)
        || (tree.hasType (rig::GATE) && (property == rig::src || property == rig::dst)))
        dirty = true;
    else
        refreshStrips();
}

void MixerView::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) { dirty = true; }
void MixerView::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) { dirty = true; }
void MixerView::valueTreeRedirected (juce::ValueTree&) { dirty = true; }

//==============================================================================
std::vector<ProductInfo>& MixerView::returnList()
{
    // Outlives the page, since the menu's answer is only a number. returnMenu() refills it, so a
    // number is valid only for the menu built last.
    static std::vector<ProductInfo> list;
    return list;
}

juce::PopupMenu MixerView::returnMenu() const
{
    auto& list = returnList();
    list.clear();
    juce::PopupMenu m;
    // Ids start at 1 because 0 means dismissed; result 1 is therefore list[0] in returnChosen().
    addProductsToMenu (m, engine.maker, 1, list, rig::kEffect);
    return m;
}

void MixerView::returnChosen (juce::Component::SafePointer<MixerView> page, int result)
{
    auto const& list = returnList();
    if (page == nullptr || result <= 0 || (size_t) (result - 1) >= list.size())
        return;

    // A copy, so the name used below does not depend on the shared list after addReturn(); the
    // page is tested again for the same reason.
    auto const product = list[(size_t) (result - 1)];
    page->engine.addReturn (product);
    if (page != nullptr && page->say)
        page->say ("RETURN  |  " + rig::shortName (product.name) + "  |  TURN ITS KNOB UP ON ANY STRIP");
}

void MixerView::showReturnMenu()
{
    returnMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addReturnButton),
                                [page = juce::Component::SafePointer<MixerView> (this)] (int r)
                                { returnChosen (page, r); });
}

} // namespace varo::moravel::ui
