/*
 * Builds the product and MIDI learn menus and carries out what is chosen in the latter. Product
 * items get ids that follow their place in the caller's list. The learn menu is built from the
 * engine's state at the moment it opens; its answer comes back later through a callback, which
 * hands the item to choose() to change the engine and report a message.
 */
#include "ui/MoravelLearnMenus.h"

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"

namespace varo::moravel
{
namespace
{
    struct Section
    {
        char const* kind;
        char const* title;
    };

    // The order here is the order of the sections in the menu; a product whose kind matches none
    // of them gets no item.
    constexpr Section kSections[] { { "INSTRUMENT", "INSTRUMENTS" }, { "EFFECT", "EFFECTS" }, { "MIDI", "MIDI" } };

    // The product's name without its leading "VARO ", only when it begins with
    // exactly those five characters.
    juce::String shownName (juce::String const& name)
    {
        return name.startsWith ("VARO ") ? name.substring (5) : name;
    }

    juce::ValueTree firstLink (Engine const& engine, juce::String const& target)
    {
        // Without a LEARN node the child is an invalid tree with no children, so the loop doesn't
        // run and the result is invalid too.
        for (auto const& link : engine.rigTree.getChildWithName (rig::LEARN))
            if (link.hasType (rig::LINK) && link.getProperty (rig::target).toString() == target)
                return link;
        return {};
    }

    void tell (std::function<void (juce::String const&)> const& say, juce::String const& text)
    {
        // Calling an empty std::function would throw.
        if (say)
            say (text);
    }
} // namespace

void addProductsToMenu (juce::PopupMenu& menu, Maker const& maker, int firstId, std::vector<ProductInfo>& out,
                        juce::String const& kind)
{
    auto const products = maker.products();
    for (auto const& section : kSections)
    {
        if (kind.isNotEmpty() && kind != section.kind)
            continue;

        bool headed = false;
        for (auto const& product : products)
        {
            if (product.kind != section.kind)
                continue;
            // The header waits for the section's first product, so an empty section leaves no
            // heading behind.
            if (! headed)
            {
                menu.addSectionHeader (section.title);
                headed = true;
            }
            out.push_back (product);
            // The id counts from the whole of out, including entries it held before the call: with
            // firstId 100 and two entries already there, the first new item gets 102. Clearing or
            // reordering out while the menu is open would break the way back from id to product.
            menu.addItem (firstId + (int) out.size() - 1, shownName (product.name), true, false);
        }
    }
}

namespace learnmenu
{
    juce::PopupMenu build (Engine const& engine, juce::String const& target)
    {
        juce::PopupMenu menu;
        menu.addSectionHeader (engine.describeTarget (target) + "  |  MIDI");
        menu.addItem (learn, "MIDI LEARN  -  then move a knob or fader on your controller", true, false);

        auto const link = firstLink (engine, target);
        if (link.isValid())
            menu.addItem (forget,
                          "FORGET MIDI  (CC " + link.getProperty (rig::cc).toString() + ", channel "
                              + link.getProperty (rig::channel).toString() + ")",
                          true, false);

        if (engine.learnTarget.isNotEmpty())
            menu.addItem (cancel, "CANCEL MIDI LEARN", true, false);
        return menu;
    }

    void choose (Engine& engine, juce::String const& target, juce::String const& description, int item,
                 std::function<void (juce::String const&)> const& say)
    {
        switch (item)
        {
            case learn:
                // There is one waiting target, so this replaces another that was still waiting.
                engine.learnTarget = target;
                tell (say, "MIDI LEARN  |  " + description + "  |  MOVE A KNOB OR FADER ON YOUR CONTROLLER");
                break;
            case forget:
                engine.forget (target);
                tell (say, "MIDI  |  " + description + "  |  FORGOTTEN");
                break;
            case cancel:
                engine.cancelLearn();
                tell (say, "MIDI LEARN  |  CANCELLED");
                break;
            default:
                break;
        }
    }
} // namespace learnmenu

void showLearnMenu (Engine& engine, juce::String const& target, juce::Component* component,
                    std::function<void (juce::String const&)> say)
{
    // Taken before the menu opens, so the message names the target as the menu's header did. The
    // callback runs after this function has returned, and so keeps its own copies of the strings
    // and of say; only the engine is held by reference.
    auto const description = engine.describeTarget (target);
    auto options = juce::PopupMenu::Options();
    if (component != nullptr)
        options = options.withTargetComponent (component);

    // The engine outlives every menu of the window.
    learnmenu::build (engine, target)
        .showMenuAsync (options, [&engine, target, description, say = std::move (say)] (int item)
                        { learnmenu::choose (engine, target, description, item, say); });
}

} // namespace varo::moravel
