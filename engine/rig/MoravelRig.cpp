/*
 * Builds, reads and searches the ValueTree that holds a rig: a RIG root with its settings as
 * properties and its elements in child containers. The property readers go through getBool, getInt
 * and getDouble, which take a value as a number or as text and fall back to a default when it is
 * absent. Lookups start from container() and give an invalid tree when nothing matches. A newly
 * made tree gets its properties without an undo manager.
 */
#include "engine/rig/MoravelRig.h"
#include "engine/rig/MoravelMidiShape.h"

#include <set>

namespace varo::moravel::rig
{
// The four containers are made up front, so container() finds each of them in a rig that starts
// here, even while it holds no elements.
juce::ValueTree empty (juce::String const& rigName)
{
    juce::ValueTree t { RIG };
    t.setProperty (name, rigName, nullptr);
    t.setProperty (tempo, 120.0, nullptr);
    t.setProperty (follow, juce::String(), nullptr);
    t.setProperty (version, 1, nullptr);
    for (auto const& type : { FIELDS, GATES, PORTS, LEARN })
        t.appendChild (juce::ValueTree { type }, nullptr);
    return t;
}

// The first ten hex digits of a 64-bit random number, thus its top 40 bits: all of `high` and the
// upper 8 bits of `low`.
juce::String newUid()
{
    auto& random = juce::Random::getSystemRandom();
    // Through uint32 first: a negative int widened directly would be sign-extended, and in `low`
    // those set bits would overwrite `high` in the OR below.
    auto const high = (juce::uint64) (juce::uint32) random.nextInt();
    auto const low = (juce::uint64) (juce::uint32) random.nextInt();
    auto const n = (high << 32) | low;
    // Padded before the cut, since toHexString drops leading zeros and a small number would
    // otherwise give a shorter id.
    return juce::String::toHexString ((juce::int64) n).paddedLeft ('0', 16).substring (0, 10);
}

juce::String shortName (juce::String const& productName)
{
    return productName.startsWith ("VARO ") ? productName.substring (5) : productName;
}

namespace
{
    // Decimal value of the text after the first ':', read as C's atoi would.
    int pairNumber (juce::String const& key)
    {
        return key.fromFirstOccurrenceOf (":", false, false).getIntValue();
    }
}

// Reads a key by its prefix: "in:3" is audio input 3, "field:Bass:side" the side end of "Bass". A
// key with no known prefix gives the default End.
End parse (juce::String const& key)
{
    End e;
    if (key.startsWith ("field:"))
    {
        auto rest = key.substring (6);
        // Tested after the prefix is off, so "field:side" is a field named "side" and not a side
        // end without a name.
        if (rest.endsWith (":side"))
        {
            e.kind = End::side;
            e.name = rest.dropLastCharacters (5);
        }
        else
        {
            e.kind = End::field;
            e.name = rest;
        }
    }
    else if (key.startsWith ("in:"))
    {
        e.kind = End::audioIn;
        e.number = pairNumber (key);
    }
    else if (key.startsWith ("out:"))
    {
        e.kind = End::audioOut;
        e.number = pairNumber (key);
    }
    else if (key.startsWith ("midiin:"))
    {
        e.kind = End::midiIn;
        // Everything after the first colon, so a port name may hold colons itself: "midiin:A:1"
        // gives "A:1".
        e.name = key.fromFirstOccurrenceOf (":", false, false);
    }
    else if (key.startsWith ("midiout:"))
    {
        e.kind = End::midiOut;
        e.name = key.fromFirstOccurrenceOf (":", false, false);
    }

    // Text that is no number reads as 0, so "in:x" is dropped here just like "in:0" and "in:17".
    if ((e.kind == End::audioIn || e.kind == End::audioOut) && (e.number < 1 || e.number > 16))
        e = End {};
    return e;
}

//==============================================================================
bool getBool (juce::ValueTree const& v, juce::Identifier const& id, bool whenAbsent)
{
    auto const* p = v.getPropertyPointer (id);
    if (p == nullptr)
        return whenAbsent;
    // A tree read from XML holds its properties as text. "TRUE" and "1" count as true; "0", "no"
    // and "0.5" as false, the last because only its whole part is read.
    if (p->isString())
    {
        auto const text = p->toString().trim();
        return text.equalsIgnoreCase ("true") || text.getIntValue() != 0;
    }
    return static_cast<bool> (*p);
}

// The default stands in only for a missing property: text that is no number gives 0, and "12.7"
// gives 12.
int getInt (juce::ValueTree const& v, juce::Identifier const& id, int whenAbsent)
{
    auto const* p = v.getPropertyPointer (id);
    if (p == nullptr)
        return whenAbsent;
    if (p->isString())
        return p->toString().getIntValue();
    return static_cast<int> (*p);
}

double getDouble (juce::ValueTree const& v, juce::Identifier const& id, double whenAbsent)
{
    auto const* p = v.getPropertyPointer (id);
    if (p == nullptr)
        return whenAbsent;
    if (p->isString())
        return p->toString().getDoubleValue();
    return static_cast<double> (*p);
}

juce::String getString (juce::ValueTree const& v, juce::Identifier const& id)
{
    return v.getProperty (id).toString();
}

double clampTempo (double bpm) { return juce::jlimit (limits::tempoMin, limits::tempoMax, bpm); }
float clampLevel (float x) { return juce::jlimit (0.0f, (float) limits::levelMax, x); }
float clampPan (float x) { return juce::jlimit (-1.0f, 1.0f, x); }
float clampAmount (float x) { return juce::jlimit (0.0f, 1.0f, x); }
double clampLookahead (double ms) { return juce::jlimit (0.0, limits::lookaheadMax, ms); }
double clampLate (double ms) { return juce::jlimit (0.0, limits::lateMax, ms); }

// The tempo is clamped on reading; the other readers below return the value as written, so a
// caller that needs a range applies the clamp itself.
double tempoOf (juce::ValueTree const& r) { return clampTempo (getDouble (r, tempo, 120.0)); }
double masterLevelOf (juce::ValueTree const& r) { return getDouble (r, masterLevel, 1.0); }
double lookaheadOf (juce::ValueTree const& r) { return getDouble (r, lookahead, 0.0); }
double sceneBarsOf (juce::ValueTree const& r) { return getDouble (r, sceneBars, 0.0); }
juce::String followOf (juce::ValueTree const& r) { return getString (r, follow); }

bool fieldOn (juce::ValueTree const& f) { return getBool (f, on, true); }
double fieldLevel (juce::ValueTree const& f) { return getDouble (f, level, 1.0); }
double fieldPan (juce::ValueTree const& f) { return getDouble (f, pan, 0.0); }
bool fieldMute (juce::ValueTree const& f) { return getBool (f, mute, false); }
bool fieldSolo (juce::ValueTree const& f) { return getBool (f, solo, false); }
bool fieldIsReturn (juce::ValueTree const& f) { return getBool (f, ret, false); }
int fieldHwChannel (juce::ValueTree const& f) { return getInt (f, hwChannel, 0); }
int fieldHwPair (juce::ValueTree const& f) { return getInt (f, hwPair, 1); }
double fieldLate (juce::ValueTree const& f) { return getDouble (f, late, 0.0); }

// A gate without the property is off, whereas a field without it is on.
bool gateOn (juce::ValueTree const& g) { return getBool (g, on, false); }
double gateAmount (juce::ValueTree const& g) { return getDouble (g, amount, 0.0); }
bool gateLoop (juce::ValueTree const& g) { return getBool (g, loop, false); }

// The result is invalid when the rig lacks that container; looping over it then simply does
// nothing.
juce::ValueTree container (juce::ValueTree const& r, juce::Identifier const& type)
{
    return r.getChildWithName (type);
}

namespace
{
    /** The tag a container's elements have: FIELD in FIELDS, GATE in GATES, any elsewhere. */
    juce::Identifier elementKindOf (juce::ValueTree const& c)
    {
        return c.hasType (FIELDS) ? FIELD : c.hasType (GATES) ? GATE : juce::Identifier();
    }
}

// With duplicate uids the first in tree order wins, the same one that firstOfEachUid keeps.
juce::ValueTree findByUid (juce::ValueTree const& c, juce::String const& id)
{
    auto const kind = elementKindOf (c);
    juce::var const wanted { id };
    for (auto const& child : c)
        if ((kind.isNull() || child.hasType (kind)) && child.getProperty (uid) == wanted)
            return child;
    return {};
}

// Keeps tree order. Elements without a uid all read as the empty string, so just the first of them
// is kept.
std::vector<juce::ValueTree> firstOfEachUid (juce::ValueTree const& c)
{
    auto const kind = elementKindOf (c);
    std::vector<juce::ValueTree> list;
    std::set<juce::String> seen;
    // The type is tested before the insert, so a child of the wrong type can't use up a uid that a
    // later element has.
    for (auto const& child : c)
        if ((kind.isNull() || child.hasType (kind)) && seen.insert (getString (child, uid)).second)
            list.push_back (child);
    return list;
}

// Each read passes the member's own initial value as its fallback, which keeps the defaults in
// MidiShape alone.
MidiShape shapeOf (juce::ValueTree const& g)
{
    MidiShape s;
    s.channel = getInt (g, channel, s.channel);
    s.channelOut = getInt (g, channelOut, s.channelOut);
    s.transpose = getInt (g, transpose, s.transpose);
    s.lowest = getInt (g, lowest, s.lowest);
    s.highest = getInt (g, highest, s.highest);
    s.velLow = getInt (g, velLow, s.velLow);
    s.velHigh = getInt (g, velHigh, s.velHigh);
    s.velFixed = getInt (g, velFixed, s.velFixed);
    s.octDown = getBool (g, octDown, s.octDown);
    s.octUp = getBool (g, octUp, s.octUp);
    return s;
}

// The gate belongs to no tree yet; the caller adds it. `value` is stored unclamped, and the shape
// properties not set here read as their defaults in shapeOf.
juce::ValueTree makeGate (juce::String const& kind, juce::String const& s, juce::String const& d, double value)
{
    juce::ValueTree g { GATE };
    g.setProperty (uid, newUid(), nullptr);
    // Qualified because the parameter hides the identifier: a String converts to an Identifier, so
    // a bare `kind` would compile and name the property after its own value.
    g.setProperty (rig::kind, kind, nullptr);
    g.setProperty (src, s, nullptr);
    g.setProperty (dst, d, nullptr);
    g.setProperty (on, true, nullptr);
    g.setProperty (amount, value, nullptr);
    g.setProperty (channel, 0, nullptr);
    g.setProperty (transpose, 0, nullptr);
    return g;
}

// A child without a slot counts as slot 0, so asking for 0 finds the first such child.
juce::ValueTree findBySlot (juce::ValueTree const& c, int n)
{
    for (auto const& child : c)
        if (getInt (child, slot, 0) == n)
            return child;
    return {};
}

juce::ValueTree findPort (juce::ValueTree const& r, juce::String const& d, juce::String const& n)
{
    for (auto const& p : container (r, PORTS))
        if (getString (p, dir) == d && getString (p, name) == n)
            return p;
    return {};
}

// A port that isn't listed is on as an input and off otherwise. One that is listed without the
// property is off, even as an input.
bool portOn (juce::ValueTree const& r, juce::String const& d, juce::String const& n)
{
    auto const p = findPort (r, d, n);
    if (p.isValid())
        return getBool (p, on, false);
    return d == "in";
}

// Splits at every colon and keeps empty parts: "a::b" gives "a", "" and "b". A name that holds a
// colon is therefore split too, unlike in parse().
juce::StringArray splitTarget (juce::String const& t)
{
    return juce::StringArray::fromTokens (t, ":", {});
}

} // namespace varo::moravel::rig
