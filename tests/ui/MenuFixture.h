#pragma once

// The main component on a real engine over the fakes, in a temporary HOME,
// with its desktop replaced: every path the opener gets is recorded, every
// chooser and question is recorded and answered at once, the hardware box
// dialog is counted. Menus are read as lines of text.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "engine/MoravelEngine.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "support/TemporaryHome.h"
#include "ui/MoravelMain.h"
#include "ui/panels/MixerView.h"
#include "ui/views/DitchView.h"
#include "ui/views/GatesView.h"
#include "ui/views/RiverView.h"

namespace varo::moravel::test
{
/** One line per item: "# header", "---", "> SUB" followed by the submenu's
    lines indented by two blanks, "id text" with " [off]" when disabled and
    " [v]" when ticked. */
inline juce::StringArray menuLines (juce::PopupMenu const& menu)
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto const& item = it.getItem();
        if (item.isSeparator)
            lines.add ("---");
        else if (item.isSectionHeader)
            lines.add ("# " + item.text);
        else if (item.subMenu != nullptr)
        {
            lines.add ("> " + item.text);
            for (auto const& line : menuLines (*item.subMenu))
                lines.add ("  " + line);
        }
        else
            lines.add (juce::String (item.itemID) + " " + item.text + (item.isEnabled ? "" : " [off]")
                       + (item.isTicked ? " [v]" : ""));
    }
    return lines;
}

class MenuFixture : public testing::Test
{
protected:
    void SetUp() override { build ({}); }

    void TearDown() override
    {
        main.reset();
        currentSkin() = skin;
    }

    /** A new main component with these hooks and the recording desktop. */
    void build (MainComponent::Hooks hooks)
    {
        main.reset();
        main = std::make_unique<MainComponent> (engine, std::move (hooks));
        main->millis = [] { return (juce::uint32) 100000; };
        main->desk.open = [this] (juce::File const& file, std::function<void (juce::String const&)> const& failed)
        {
            EXPECT_TRUE (juce::File::isAbsolutePath (file.getFullPathName())) << file.getFullPathName();
            opened.add (file);
            if (openerFails.isNotEmpty() && failed)
                failed (openerFails);
        };
        main->desk.choose = [this] (desktop::Chooser const& chooser, std::function<void (juce::File const&)> done)
        {
            choosers.push_back (chooser);
            done (chooserAnswer);
        };
        main->desk.ask = [this] (desktop::Question const& question, std::function<void (int, juce::String const&)> done)
        {
            questions.push_back (question);
            done (answer, answerText);
        };
        main->hardwareBox = [this] { ++hardwareBoxes; };
    }

    juce::String const& status() const { return main->statusText; }
    juce::String rigName() const { return engine.rigTree.getProperty ("name").toString(); }
    /** How many times every page has rebuilt: the four counts, each the same
        after a rebuild of all pages. */
    std::array<int, 4> rebuilds() const
    {
        return { main->ditch->rebuilds, main->gates->rebuilds, main->river->rebuilds, main->mixer->rebuilds };
    }

    /** True when each page rebuilt `n` more times than in `before`. */
    static bool rebuiltBy (std::array<int, 4> const& before, std::array<int, 4> const& after, int n)
    {
        for (size_t i = 0; i < before.size(); ++i)
            if (after[i] != before[i] + n)
                return false;
        return true;
    }

    static void pump (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    Skin const skin = currentSkin();
    TemporaryHome home;
    FakeMaker maker;
    FakePortHub ports;
    Engine engine { maker, ports };
    std::unique_ptr<MainComponent> main;

    juce::Array<juce::File> opened;
    juce::String openerFails;  // when set, each open fails at once for this reason
    std::vector<desktop::Chooser> choosers;
    juce::File chooserAnswer;
    std::vector<desktop::Question> questions;
    int answer = 1;
    juce::String answerText;
    int hardwareBoxes = 0;
};

} // namespace varo::moravel::test
