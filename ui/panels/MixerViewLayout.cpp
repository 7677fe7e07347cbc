/*
 * Turns the rig tree and plain sizes into the mixer's strip order, rectangles, meter fills and
 * level text. Nothing is kept between calls, so the same input gives the same layout. The strip
 * count and first-return index from stripOrder are what rowLength and row expect, and row decides
 * about scrolling through rowLength. Controls are placed by cutting bands off a shrinking
 * rectangle, so the order of the cuts is the layout.
 */
#include "ui/panels/MixerViewLayout.h"

#include <cmath>

#include "engine/rig/MoravelRig.h"

namespace varo::moravel::ui::mixer
{
StripOrder stripOrder (juce::ValueTree const& rigTree)
{
    juce::StringArray fields, returns;
    for (auto const& f : rig::container (rigTree, rig::FIELDS))
    {
        // Skipped children take no index, so positions in uids can differ from positions in the
        // rig's container.
        if (! f.hasType (rig::FIELD) || rig::getString (f, rig::kind) == rig::kMidiTool)
            continue;
        (rig::fieldIsReturn (f) ? returns : fields).add (rig::getString (f, rig::uid));
    }

    StripOrder order;
    order.firstReturn = fields.size();
    order.uids = fields;
    order.uids.addArray (returns);
    return order;
}

Page page (int w, int h)
{
    Page p;
    // On a page lower than the top band the button is centred in what height there is; at full
    // height its y is (66 - 24) / 2 = 21.
    auto const band = juce::jmin (kTopBand, juce::jmax (h, 0));
    p.addReturn = { 0, (band - 24) / 2, 110, 24 };
    p.macros = { 124, 4, juce::jmax (w - 124, 0), 58 };
    auto const below = juce::jmax (h - kTopBand, 0);
    p.master = { w - kMasterWidth, kTopBand, kMasterWidth, below };
    p.viewport = { 0, kTopBand, juce::jmax (w - kMasterWidth - kMasterGap, 0), below };
    return p;
}

int rowLength (int count, int firstReturn)
{
    if (count <= 0)
        return 0;
    // A firstReturn equal to count means no returns and adds no gap. This must match the test in
    // row's loop: 3 strips with the first return at 2 take 3 * 108 - 4 + 16 = 336.
    auto const gap = firstReturn >= 0 && firstReturn < count ? kReturnGap : 0;
    return count * kStripStep - (kStripStep - kStripWidth) + gap;
}

Row row (int count, int firstReturn, int vw, int vh)
{
    Row r;
    r.scrolls = rowLength (count, firstReturn) > vw;
    // Width alone decides scrolling; the bar's room then comes off the height, which cannot change
    // that decision.
    auto const height = juce::jmax (r.scrolls ? vh - kScrollRoom : vh, 0);

    int x = 0;
    for (int i = 0; i < count; ++i)
    {
        if (i == firstReturn)
            x += kReturnGap;
        r.strips.push_back ({ x, 0, kStripWidth, height });
        x += kStripStep;
    }
    // The 4 pixels after the last strip are no reason to scroll.
    r.holderWidth = r.scrolls ? juce::jmax (x, vw) : vw;
    r.holderHeight = height;
    return r;
}

Strip strip (int w, int h, int sends)
{
    Strip s;
    juce::Rectangle<int> area { 8, 6, juce::jmax (w - 16, 0), juce::jmax (h - 12, 0) };

    area.removeFromTop (40);
    s.onLight = { 8, 8, 14, 14 };

    // A strip without sends still gives up one send band, so its pan knob lines up with that of a
    // strip with one send.
    if (sends <= 0)
        area.removeFromTop (34);
    for (int i = 0; i < sends; ++i)
    {
        auto const band = area.removeFromTop (34);
        s.sends.push_back ({ band.getX(), band.getY(), juce::jmin (34, area.getWidth()), juce::jmin (34, band.getHeight()) });
    }

    area.removeFromTop (6);
    auto const panBand = area.removeFromTop (40);
    s.pan = { panBand.getX() + (panBand.getWidth() - 40) / 2, panBand.getY(), 40, juce::jmin (40, panBand.getHeight()) };

    area.removeFromTop (6);
    auto const lamps = area.removeFromTop (22);
    // At a width of 104 the area is 88 wide and half is 44: mute spans 10 to 50 and solo 54 to 94.
    auto const half = lamps.getWidth() / 2;
    s.mute = { lamps.getX() + 2, lamps.getY(), juce::jmax (half - 4, 0), lamps.getHeight() };
    s.solo = { lamps.getX() + half + 2, lamps.getY(), juce::jmax (lamps.getWidth() - half - 4, 0), lamps.getHeight() };

    area.removeFromTop (8);
    // Ends the fader 24 pixels above the strip's foot, clear of the text drawDecibels puts at h -
    // 22.
    area.removeFromBottom (18);

    auto rest = area;
    // withTrimmedRight leaves rest whole, so the meter's 22 pixels are cut from the same right
    // edge, 4 pixels clear of the fader.
    s.fader = rest.withTrimmedRight (26);
    s.meter = rest.removeFromRight (22).reduced (6).toFloat();
    return s;
}

Master master (int w, int h)
{
    Master m;
    juce::Rectangle<int> area { 8, 46, juce::jmax (w - 16, 0), juce::jmax (h - 70, 0) };
    auto column = area.removeFromRight (juce::jmin (34, area.getWidth()));
    m.meter = column.reduced (4, 6).toFloat();
    m.fader = area;
    return m;
}

int macroCellWidth (int w) { return juce::jmax (w, 0) / 8; }

MacroCell macroCell (int w, int h, int cell)
{
    // With w = 800 and h = 58, cell 0 is 100 wide: the knob lands at (5, 8), the MAP key at (48,
    // 38), 44 wide.
    auto const cw = macroCellWidth (w);
    auto const iw = juce::jmax (cw - 8, 0);
    auto const ih = juce::jmax (h - 4, 0);
    auto const c = juce::jmin (iw, 44);
    auto const x = cell * cw;

    MacroCell m;
    m.knob = { x + 4 + (c - 42) / 2, 2 + (ih - 42) / 2, 42, 42 };
    auto const keyHeight = juce::jmin (ih, 18);
    m.mapKey = { x + 4 + c, 2 + ih - keyHeight, juce::jmin (iw - c, 44), keyHeight };
    return m;
}

MeterFill meterFill (juce::Rectangle<float> area, float peak)
{
    // The test keeps log10 away from 0 and also sends a NaN peak to the floor.
    auto d = peak > 0.0f ? 20.0f * std::log10 (peak) : -60.0f;
    d = juce::jlimit (-60.0f, 6.0f, d);

    auto const h = area.getHeight();
    auto const bottom = area.getBottom();
    // The 66 dB range fills the height: in a meter 66 high, peak 1.0 lights 60 and a peak of 2.0,
    // clamped to +6 dB, adds 6 of hot.
    auto const lit = (d + 60.0f) / 66.0f * h;
    auto const mark = 60.0f / 66.0f * h;

    MeterFill m;
    auto const waterHeight = juce::jmin (lit, mark);
    if (waterHeight > 0.0f)
        m.water = { area.getX(), bottom - waterHeight, area.getWidth(), waterHeight };
    if (lit > mark)
        m.hot = { area.getX(), bottom - lit, area.getWidth(), lit - mark };
    m.tick = { area.getX() - 2.0f, std::floor (bottom - mark), area.getWidth() + 4.0f, 1.0f };
    return m;
}

// Peaks clamped to the same end compare equal, for example 0 and 0.0005, so a caller can skip a
// repaint that would show nothing new.
bool sameFill (juce::Rectangle<float> area, float a, float b)
{
    auto const x = meterFill (area, a);
    auto const y = meterFill (area, b);
    return x.water == y.water && x.hot == y.hot && x.tick == y.tick;
}

juce::String decibels (double value)
{
    if (value <= 0.0001)
        return "-INF";
    auto const d = juce::jmax (20.0 * std::log10 (value), -100.0);
    // 0.05 is half of the last digit shown: a level of 1.001, about 0.009 dB, reads "0.0 dB"
    // without a plus.
    return (d > 0.05 ? "+" : "") + juce::String (d, 1) + " dB";
}

} // namespace varo::moravel::ui::mixer
