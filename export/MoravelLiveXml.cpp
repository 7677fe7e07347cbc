/*
 * Finds, reads and edits elements of a Live set by tag path, and keeps its ids unique. Lookups
 * give null for a missing step and accept null as a start, so calls can be nested and writes to
 * absent elements fall away. blank copies a prototype and strips its content, while renumber gives
 * a subtree new ids in two passes.
 */
#include "export/MoravelLiveXml.h"

#include <cstdlib>
#include <map>

namespace varo::moravel::live
{
juce::XmlElement* firstChild (juce::XmlElement* parent, juce::StringRef tag)
{
    if (parent == nullptr)
        return nullptr;
    // Not getChildByName: it asserts where only the case differs.
    for (auto* e : parent->getChildIterator())
        if (e->getTagName().equalsIgnoreCase (tag))
            return e;
    return nullptr;
}

juce::XmlElement* child (juce::XmlElement* from, juce::StringRef path)
{
    auto* e = from;
    // Every step starts from the element the last one found, and the first missing step ends the
    // search.
    for (auto const& step : juce::StringArray::fromTokens (path, "/", {}))
        if ((e = firstChild (e, step)) == nullptr)
            return nullptr;
    return e;
}

juce::XmlElement const* child (juce::XmlElement const* from, juce::StringRef path)
{
    // The lookup changes nothing, and the result is const again, so the cast lets no caller edit
    // the element.
    return child (const_cast<juce::XmlElement*> (from), path);
}

bool setValue (juce::XmlElement* from, juce::StringRef path, juce::String const& value)
{
    auto* e = child (from, path);
    if (e == nullptr)
        return false;
    // Adds the attribute if it isn't there, but never creates an element.
    e->setAttribute ("Value", value);
    return true;
}

void clearChildren (juce::XmlElement* from, juce::StringRef path)
{
    if (auto* e = child (from, path))
        e->deleteAllChildElements();
}

juce::String number (double value)
{
    // The last argument turns off scientific notation, so the lowest gain is written as
    // "0.0003162".
    return juce::String (value, 7, false);
}

juce::String flag (bool value)
{
    return value ? "true" : "false";
}

namespace
{
    int idOf (juce::XmlElement const& element, juce::StringRef attribute)
    {
        // A missing or non-numeric id reads as 0.
        return std::atoi (element.getStringAttribute (attribute).toRawUTF8());
    }

    /** Renumbers the id elements and remembers each old id's new one (the
        first element of an old id, should two share it). */
    void giveIds (juce::XmlElement& element, int& nextId, std::map<int, int>& moved)
    {
        if (isIdElement (element))
        {
            moved.emplace (idOf (element, "Id"), nextId);
            element.setAttribute ("Id", nextId++);
        }
        for (auto* e : element.getChildIterator())
            giveIds (*e, nextId, moved);
    }

    /** Points each "PointeeId" whose element was renumbered at its new id. */
    void followIds (juce::XmlElement& element, std::map<int, int> const& moved)
    {
        // An id from outside the renumbered element isn't in the map and stays as it is.
        if (element.getTagName() == "PointeeId" && element.hasAttribute ("Value"))
            if (auto const found = moved.find (idOf (element, "Value")); found != moved.end())
                element.setAttribute ("Value", found->second);
        for (auto* e : element.getChildIterator())
            followIds (*e, moved);
    }
}

bool isIdElement (juce::XmlElement const& element)
{
    auto const& tag = element.getTagName();
    return (tag.endsWith ("Target") || tag.startsWith ("ControllerTargets.") || tag == "Pointee")
           && element.hasAttribute ("Id");
}

int maxPointee (juce::XmlElement const& element)
{
    auto most = isIdElement (element) ? idOf (element, "Id") : 0;
    for (auto const* e : element.getChildIterator())
        most = juce::jmax (most, maxPointee (*e));
    // A negative id counts as 0.
    return juce::jmax (most, 0);
}

void renumber (juce::XmlElement& element, int& nextId)
{
    // Two passes, because a "PointeeId" can come before the element it names. With nextId at 500,
    // ids 12 and 15 become 500 and 501, a "PointeeId" of 15 becomes 501, and nextId ends at 502.
    std::map<int, int> moved;
    giveIds (element, nextId, moved);
    followIds (element, moved);
}

std::unique_ptr<juce::XmlElement> blank (juce::XmlElement const& prototype)
{
    // The prototype stays untouched and can serve for the next track.
    auto track = std::make_unique<juce::XmlElement> (prototype);

    clearChildren (track.get(), "AutomationEnvelopes/Envelopes");
    clearChildren (track.get(), "DeviceChain/DeviceChain/Devices");

    // The slots themselves remain; only what each one holds is removed.
    for (auto const* list : { "DeviceChain/MainSequencer/ClipSlotList", "DeviceChain/FreezeSequencer/ClipSlotList" })
        if (auto* slots = child (track.get(), list))
            for (auto* slot : slots->getChildIterator())
                clearChildren (slot, "ClipSlot/Value");

    // Clips sit under a different element depending on the kind of track; a path the track lacks
    // is skipped.
    clearChildren (track.get(), "DeviceChain/MainSequencer/Sample/ArrangerAutomation/Events");
    clearChildren (track.get(), "DeviceChain/MainSequencer/ClipTimeable/ArrangerAutomation/Events");
    return track;
}

void setName (juce::XmlElement& track, juce::String const& name)
{
    setValue (&track, "Name/EffectiveName", name);
    setValue (&track, "Name/UserName", name);
}

} // namespace varo::moravel::live
