/*
 * Lays out a fixed table of texts as a full-window page, then animates, scrolls and closes it. A
 * size change reaches resized, which calls build at smaller and smaller name sizes until the
 * result fits; build turns the table into positioned items and a content height. Paint, hit
 * testing and scrolling read those items and share the scroll offset, which is subtracted from
 * item positions only when they are used. The timer advances elapsed, from which paint derives the
 * fade-in and the drifting light. Call showOver to start a run: it sets the bounds, resets scroll
 * and time and starts the timer that close stops.
 */
#include "ui/MoravelThanks.h"

#include <cmath>

#include "ui/MoravelLearnable.h"

namespace varo::thanks
{
namespace
{
    constexpr auto H = Entry::heading;
    constexpr auto N = Entry::name;

    constexpr float kNameSize = 17.0f;
    // Below this size names no longer shrink, and a page that is still too tall scrolls instead.
    constexpr float kSmallestNameSize = 11.0f;
    constexpr float kMaximumWidth = 1100.0f;
    // Milliseconds between ticks: about 30 frames a second while items fade in, then about 15 for
    // the slow light alone.
    constexpr int kFirstInterval = 33;
    constexpr int kLaterInterval = 66;

    constexpr juce::uint32 kNoteColour = 0xff8a877e;
    constexpr juce::uint32 kCaptionColour = 0xff56544e;
    constexpr juce::uint32 kLetterColour = 0xffdcd8cc;

    bool plain (juce::KeyPress const& key)
    {
        // Keys held with a modifier count as not meant for the page, so keyPressed leaves them
        // unhandled.
        return ! key.getModifiers().isAnyModifierKeyDown();
    }

    juce::Colour colourOf (Page::Style style)
    {
        switch (style)
        {
            case Page::Style::note: return juce::Colour (kNoteColour);
            case Page::Style::caption: return juce::Colour (kCaptionColour);
            case Page::Style::banner:
            case Page::Style::name: break;
        }
        return juce::Colour (kLetterColour);
    }

    // Lays out the items of one build: a running top, an order counter and
    // the row of names waiting to be placed.
    struct Layout
    {
        // Refers to the page's own vector, so every placed item lands there directly; a Layout
        // must not outlive its build call.
        std::vector<Page::Item>& items;
        float width;
        float contentWidth;
        float margin;
        float y;
        float order = 0.0f;

        struct Pending
        {
            juce::String text;
            float width;
        };
        std::vector<Pending> row;

        void centred (juce::String const& text, juce::Font const& font, float height, Page::Style style,
                      float itemWidth = 0.0f)
        {
            // An itemWidth of 0, or one wider than the content, falls back to the full content
            // width, so the 600 px notes still fit a narrow page.
            auto const w = itemWidth > 0.0f && itemWidth <= contentWidth ? itemWidth : contentWidth;
            items.push_back ({ text, font, { (width - w) / 2.0f, y, w, height }, style, order });
            order += 1.0f;
            y += height;
        }

        void flush (juce::Font const& font, float gap, float rowHeight)
        {
            // An empty row must leave before size() - 1 wraps around as an unsigned number, and it
            // must not move y down.
            if (row.empty())
                return;
            auto sum = 0.0f;
            for (auto const& name : row)
                sum += name.width;
            // The row's total is its names plus one gap fewer than names: widths 100, 120 and 80
            // with gaps of 30 make 360, so in 920 px of content the row starts 280 px from the
            // margin.
            auto x = margin + (contentWidth - ((float) (row.size() - 1) * gap + sum)) / 2.0f;
            for (auto const& name : row)
            {
                // The box is 2 px wider than the text on each side, which leaves slack for
                // rounding when it is drawn; x itself advances by the bare text width.
                items.push_back ({ name.text, font, { x - 2.0f, y, name.width + 4.0f, rowHeight }, Page::Style::name,
                                   order });
                order += 1.0f;
                x += name.width + gap;
            }
            y += rowHeight;
            row.clear();
        }
    };
} // namespace

// Order is layout: a name belongs to the heading above it. Keep kEntryCount equal to the number of
// rows, since missing rows would be zero-filled and read as headings with a null text. The third
// column stays empty for headings and names because build doesn't use it there.
Entry const entries[kEntryCount] = {
    { Entry::dedication, "For every hand that ever dug a ditch",
      "and for the ones who kept the water running while nobody was listening." },

    { H, "THE DIGGERS", "" },
    { N, "Ada Lindqvist", "" }, { N, "Bram Okafor", "" }, { N, "Celia Marchetti", "" }, { N, "Dario Venn", "" },
    { N, "Elif Kaya", "" }, { N, "Fenna Brouwer", "" }, { N, "Gus Tamura", "" }, { N, "Hana Rostova", "" },
    { N, "Ivo Pelletier", "" }, { N, "Juno Abara", "" }, { N, "Kasper Holm", "" }, { N, "Lina Ferreira", "" },
    { N, "Mato Kovac", "" }, { N, "Nell Ashby", "" }, { N, "Oren Sadeh", "" }, { N, "Pia Lund", "" },
    { N, "Quentin Hale", "" }, { N, "Rosa Ilunga", "" }, { N, "Sami Virtanen", "" }, { N, "Tove Engel", "" },
    { N, "Umar Siddiqi", "" }, { N, "Vera Dunmore", "" }, { N, "Wim Claessens", "" }, { N, "Xenia Paredes", "" },
    { N, "Yusuf Demir", "" }, { N, "Zora Blake", "" }, { N, "Anton Weir", "" }, { N, "Bea Moreau", "" },
    { N, "Cyrus Fenwick", "" }, { N, "Dagny Strand", "" }, { N, "Emil Novak", "" }, { N, "Farah Qureshi", "" },

    { H, "THE WATER KEEPERS", "" },
    { N, "Gideon Ashe", "" }, { N, "Hilde Sorensen", "" }, { N, "Ines Carvalho", "" }, { N, "Jonah Pike", "" },
    { N, "Kira Matsuda", "" }, { N, "Leon Arcos", "" }, { N, "Mira Holloway", "" }, { N, "Nils Eberhardt", "" },
    { N, "Odile Lambert", "" }, { N, "Pavel Rusu", "" }, { N, "Ren Ishikawa", "" }, { N, "Saskia Dool", "" },
    { N, "Teodor Ilic", "" }, { N, "Ulla Berg", "" }, { N, "Valentin Roche", "" }, { N, "Wren Castillo", "" },
    { N, "Yara Haddad", "" }, { N, "Zeno Fabbri", "" }, { N, "Alma Quist", "" }, { N, "Benno Kraft", "" },
    { N, "Cora Linden", "" }, { N, "Dev Raman", "" },

    { H, "THE FIRST LISTENERS", "" },
    { N, "Marit Olsen", "" }, { N, "Tobias Reyes", "" }, { N, "Ingrid Falk", "" },

    { H, "FRIENDS ALONG THE BANKS", "" },
    { N, "Arlo Benton", "" }, { N, "Britt Jansen", "" }, { N, "Cass Moreno", "" }, { N, "Dina Petrov", "" },
    { N, "Edda Hart", "" }, { N, "Felix Amsel", "" }, { N, "Greta Voss", "" }, { N, "Hugo Lind", "" },
    { N, "Isla Kerr", "" }, { N, "Jules Ferrand", "" }, { N, "Kofi Mensah", "" }, { N, "Luz Ortega", "" },
    { N, "Milo Brandt", "" }, { N, "Nora Castell", "" }, { N, "Otto Rask", "" }, { N, "Priya Nair", "" },
    { N, "Rafe Collins", "" }, { N, "Sigrid Aune", "" }, { N, "Theo Marlowe", "" },

    { Entry::closing, "The water keeps running", "Thank you for listening, and for digging on." },
};

//==============================================================================

NameSpot::NameSpot()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("THANK YOU: the people behind this");
}

void NameSpot::mouseUp (juce::MouseEvent const& event)
{
    if (moravel::ui::isPopupClick (event))
        return;
    // The release has to be inside too, so a press can be cancelled by dragging off the spot.
    if (getLocalBounds().contains (event.getPosition()) && onClick)
        onClick();
}

//==============================================================================

Page::Page (juce::String t) : title (std::move (t))
{
    setWantsKeyboardFocus (true);
}

Page::~Page()
{
    stopTimer();
}

void Page::showOver (juce::Component& parent)
{
    // Added while still invisible, so the page can't appear before it has its bounds; showing it
    // again over the same parent skips this.
    if (getParentComponent() != &parent)
        parent.addChildComponent (this);

    // The fallback stays in place for later calls, and an owner's own callback is never
    // overwritten.
    if (! onClose)
        onClose = [this] {
            stopTimer();
            setVisible (false);
        };

    // The first call changes the size from zero and so runs resized, which builds the items; a
    // later call at an unchanged size reuses them.
    setBounds (0, 0, parent.getWidth(), parent.getHeight());
    setVisible (true);
    scroll = 0.0f;
    elapsed = 0.0f;
    startTimer (kFirstInterval);
    toFront (true);
    // JUCE expects a component to be showing before it takes the focus; without the focus the
    // closing and scrolling keys don't arrive.
    if (isShowing())
        grabKeyboardFocus();
}

juce::Font Page::engraved (float size, float kerning)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), size, juce::Font::plain)
        .withExtraKerningFactor (kerning);
}

float Page::reveal (float t, float order)
{
    // Order 10 starts at 0.25 + 0.18 = 0.43 s, is half visible at 0.73 s and full at 1.03 s.
    return juce::jlimit (0.0f, 1.0f, (t - 0.25f - 0.018f * order) / 0.6f);
}

float Page::largestScroll() const
{
    // Content 900 px tall on a 700 px page has 670 px above the footer, so it scrolls by up to 230
    // px.
    return juce::jmax (contentHeight - ((float) getHeight() - kFooter), 0.0f);
}

juce::String Page::footerText() const
{
    return contentHeight > (float) getHeight() - kFooter ? "SCROLL = MOVE   CLICK OR ESC = CLOSE"
                                                          : "CLICK OR ESC = CLOSE";
}

void Page::build (float w, float s)
{
    items.clear();
    // Gaps and spacing shrink with the name size, while the small captions and notes keep their
    // fixed heights. At size 11 the factor is about 0.65 and the 30 px gap becomes about 19 px.
    auto const k = s / kNameSize;
    // A 1000 px page gives 920 px of content with margins of 40; a 1600 px page is capped at 1100
    // with margins of 250.
    auto const contentWidth = juce::jmin (w - 80.0f, kMaximumWidth);
    Layout layout { items, w, contentWidth, (w - contentWidth) / 2.0f, 34.0f * k };

    layout.centred ("THANK YOU", engraved (12.0f, 0.5f), 18.0f, Style::caption);
    layout.centred (title + " exists because of these people.", engraved (11.5f, 0.05f), 18.0f, Style::note);
    layout.y += 22.0f * k;

    auto const nameFont = engraved (s, 0.1f);
    auto const gap = 30.0f * k;
    auto const rowHeight = 1.75f * s;
    auto rowWidth = 0.0f;

    for (auto const& entry : entries)
    {
        if (entry.kind == Entry::name)
        {
            auto const text = juce::String (entry.text).toUpperCase();
            auto const t = nameFont.getStringWidthFloat (text);
            // With 920 px of content, a row of 800 plus a gap of 30 and a name of 100 makes 930,
            // so the name starts a new row. The empty test lets a name wider than the content have
            // a row to itself.
            if (! layout.row.empty() && rowWidth + gap + t > contentWidth)
            {
                layout.flush (nameFont, gap, rowHeight);
                rowWidth = 0.0f;
            }
            // Must count gaps just as flush does, or rows would break at a different width from
            // the one they are centred by.
            rowWidth += layout.row.empty() ? t : t + gap;
            layout.row.push_back ({ text, t });
            continue;
        }

        // Names still waiting must be placed before the next heading or closing line takes its
        // position, otherwise they would land below it.
        layout.flush (nameFont, gap, rowHeight);
        rowWidth = 0.0f;
        juce::String const note (entry.note);

        if (entry.kind == Entry::dedication)
        {
            layout.centred (juce::String (entry.text).toUpperCase(), engraved (2.1f * s, 0.22f), 2.6f * s,
                            Style::banner);
            // A note of 91 characters or more gets the height of two lines.
            layout.centred (note, engraved (13.0f, 0.0f), note.length() < 91 ? 20.0f : 38.0f, Style::note, 600.0f);
        }
        else if (entry.kind == Entry::heading)
        {
            layout.y += 18.0f * k;
            layout.centred (entry.text, engraved (10.5f, 0.6f), 20.0f, Style::caption);
            layout.y += 8.0f * k;
        }
        else
        {
            layout.y += 34.0f * k;
            layout.centred (juce::String (entry.text).toUpperCase(), engraved (1.15f * s, 0.16f), 1.9f * s,
                            Style::banner);
            layout.centred (note, engraved (13.0f, 0.0f), 20.0f, Style::note, 600.0f);
        }
    }

    // Places a last row when the table ends in names; after a closing line there is nothing left
    // to place.
    layout.flush (nameFont, gap, rowHeight);
    contentHeight = layout.y + 24.0f * k;
}

void Page::resized()
{
    auto const w = (float) getWidth();
    auto const h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;

    auto const room = h - kFooter;
    auto size = kNameSize;
    build (w, size);
    // Half-point steps from 17 to 11 mean at most 12 further builds, each replacing the items of
    // the one before.
    while (contentHeight > room && size > kSmallestNameSize)
    {
        size -= 0.5f;
        build (w, size);
    }

    // Only the items move down, by 35 px for 600 px of content in 670 px of room; contentHeight
    // stays as built, so the scroll range remains 0.
    if (contentHeight < room)
    {
        auto const down = (room - contentHeight) / 2.0f;
        for (auto& item : items)
            item.area.translate (0.0f, down);
    }

    // Clamps the old offset to the new range, as a larger page may allow less scrolling, and
    // repaints.
    scrollTo (scroll);
}

void Page::paint (juce::Graphics& g)
{
    auto const w = (float) getWidth();
    auto const h = (float) getHeight();
    auto const t = elapsed;

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff161615), 0.0f, juce::Colour (0xff0c0c0b), h));
    g.fillAll();

    // The light starts in the middle and swings between 8% and 92% of the width, one full swing
    // taking about 90 seconds.
    auto const lightX = w * (0.5f + 0.42f * std::sin (0.07f * t));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x12fff4dc), lightX, 0.35f * h, juce::Colour (0x00fff4dc),
                                             lightX + 0.55f * w, 0.35f * h, true));
    g.fillAll();

    for (auto const quarter : { 1, 2, 3 })
    {
        auto const x = juce::roundToInt (w * (float) quarter / 4.0f);
        // The cast selects the overload that takes alpha from 0 to 255 instead of the one from 0
        // to 1.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
        g.fillRect (x, 0, 1, getHeight());
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x06));
        g.fillRect (x + 1, 0, 1, getHeight());
    }

    for (size_t i = 0; i < items.size(); ++i)
    {
        auto const& item = items[i];
        auto const top = item.area.getY() - scroll;
        // Items wholly above or below the page are skipped; those partly in view are still drawn.
        if (top + item.area.getHeight() < 0.0f || top > h)
            continue;
        auto const a = reveal (t, item.order);
        if (a <= 0.0f)
            continue;

        // Brightness runs from 0.86 far from the light to 1.06 right under it; a quarter of the
        // page width away it is 0.96. The name under the mouse gets 1.25 wherever the light is.
        auto factor = 0.86f;
        if (item.style == Style::name && (int) i == hovered)
            factor = 1.25f;
        else
            factor += 0.2f * juce::jlimit (0.0f, 1.0f, 1.0f - std::abs (item.area.getCentreX() - lightX) / (0.5f * w));
        auto const base = colourOf (item.style);
        auto const colour = base.withBrightness (juce::jmin (1.0f, base.getBrightness() * factor));

        g.setFont (item.font);
        auto const draw = [&] (juce::Colour c, float y) {
            g.setColour (c);
            g.drawFittedText (item.text, item.area.withY (y).toNearestInt(), juce::Justification::centred, 3, 0.9f);
        };
        // A dark copy 1 px above and a faint light one 1 px below make the letters look cut into
        // the plate, so the coloured face must be drawn last.
        draw (juce::Colours::black.withAlpha (0.75f * a), top - 1.0f);
        draw (juce::Colours::white.withAlpha (0.05f * a), top + 1.0f);
        draw (colour.withAlpha (a), top);

        if (item.style == Style::caption)
        {
            auto const mid = item.area.getCentreX();
            auto const textWidth = item.font.getStringWidthFloat (item.text);
            auto const ruleY = top + item.area.getHeight() / 2.0f;
            g.setColour (juce::Colour (kCaptionColour).withAlpha (0.6f * a));
            // Each rule is 56 px long and stands 18 px clear of the text, hence 74 on the left.
            g.fillRect (juce::Rectangle<float> (mid - textWidth / 2.0f - 74.0f, ruleY, 56.0f, 1.0f));
            g.fillRect (juce::Rectangle<float> (mid + textWidth / 2.0f + 18.0f, ruleY, 56.0f, 1.0f));
        }
    }

    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 10.0f, juce::Font::plain));
    // The footer appears from 1.5 s and reaches its full 0.8 at 2.3 s.
    g.setColour (juce::Colour (kCaptionColour).withAlpha (juce::jlimit (0.0f, 0.8f, t - 1.5f)));
    g.drawText (footerText(), juce::Rectangle<float> (0.0f, h - 24.0f, w, 16.0f), juce::Justification::centred, true);
}

void Page::timerCallback()
{
    auto const interval = getTimerInterval();
    // Time is counted in nominal intervals, not read from a clock, so late ticks slow the
    // animation down instead of making it jump.
    elapsed += (float) interval / 1000.0f;
    // By 3 s the last item has faded in: order 85 is full at about 2.4 s. The interval test makes
    // the switch happen once, as 66 no longer passes it.
    if (elapsed > 3.0f && interval <= 59)
        startTimer (kLaterInterval);
    repaint();
}

void Page::mouseMove (juce::MouseEvent const& event)
{
    auto const position = event.position;
    auto found = -1;
    // Boxes are shifted by the scroll offset to where paint draws them, and the index found is the
    // one paint compares with hovered.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].style == Style::name && items[i].area.translated (0.0f, -scroll).contains (position))
            found = (int) i;
    if (found != hovered)
    {
        hovered = found;
        repaint();
    }
}

void Page::mouseExit (juce::MouseEvent const&)
{
    if (hovered >= 0)
    {
        hovered = -1;
        repaint();
    }
}

void Page::mouseUp (juce::MouseEvent const&)
{
    close();
}

void Page::mouseWheelMove (juce::MouseEvent const&, juce::MouseWheelDetails const& wheel)
{
    // Rolling up gives a positive deltaY and moves towards the top: 0.5 scrolls back by 80 px.
    scrollTo (scroll - 160.0f * wheel.deltaY);
}

bool Page::keyPressed (juce::KeyPress const& key)
{
    if (! plain (key))
        return false;

    auto const code = key.getKeyCode();
    if (code == juce::KeyPress::returnKey || code == juce::KeyPress::escapeKey || code == juce::KeyPress::spaceKey)
    {
        close();
        return true;
    }

    auto const step = code == juce::KeyPress::upKey       ? -120.0f
                    : code == juce::KeyPress::downKey     ? 120.0f
                    : code == juce::KeyPress::pageUpKey   ? -500.0f
                    : code == juce::KeyPress::pageDownKey ? 500.0f
                                                          : 0.0f;
    // Zero stands for a key the page doesn't use, which is passed on; scroll keys count as handled
    // even at the end of the range.
    if (step == 0.0f)
        return false;
    scrollTo (scroll + step);
    return true;
}

void Page::scrollTo (float position)
{
    scroll = juce::jlimit (0.0f, largestScroll(), position);
    repaint();
}

void Page::close()
{
    // Stopped here too, so an owner's onClose doesn't have to do it.
    stopTimer();
    if (onClose)
        onClose();
}

} // namespace varo::thanks
