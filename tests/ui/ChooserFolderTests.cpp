// The SAVE and OPEN chooser: a folder typed into its folder box is taken
// relative to the folder it shows, never to the program's working folder.

#include <gtest/gtest.h>

#include "ui/Display.h"
#include "ui/MoravelMenusDesktop.h"

namespace varo::moravel::ui
{
namespace
{
    juce::FileBrowserComponent* browserIn (juce::Component* component)
    {
        if (component == nullptr)
            return nullptr;
        if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (component))
            return browser;
        for (auto* child : component->getChildren())
            if (auto* browser = browserIn (child))
                return browser;
        return nullptr;
    }

    juce::ComboBox* folderBox (juce::FileBrowserComponent& browser)
    {
        for (auto* child : browser.getChildren())
            if (auto* box = dynamic_cast<juce::ComboBox*> (child); box != nullptr && box->isTextEditable())
                return box;
        return nullptr;
    }

    TEST (ChooserFolder, ATypedFolderIsTakenRelativeToTheFolderShown)
    {
        VARO_SKIP_WITHOUT_DISPLAY();  // the chooser is a window on the desktop
        juce::TemporaryFile const scratch;
        auto const shown = scratch.getFile();
        ASSERT_TRUE (shown.getChildFile ("a/b").createDirectory());
        ASSERT_TRUE (shown.getSiblingFile (shown.getFileName() + "-next").createDirectory());
        auto const next = shown.getSiblingFile (shown.getFileName() + "-next");

        struct Case
        {
            juce::String typed;
            juce::File root;
        };
        Case const cases[] {
            { "a", shown.getChildFile ("a") },
            { "a/b", shown.getChildFile ("a/b") },
            { "  a  ", shown.getChildFile ("a") },
            { "../" + next.getFileName(), next },
            { "not-there", shown },  // a folder that isn't there: the nearest one that is
            { shown.getChildFile ("a/b").getFullPathName(), shown.getChildFile ("a/b") },
        };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.typed);
            std::unique_ptr<juce::FileChooser> holder;
            desktop::showChooser (holder, { "SAVE THE RIG", shown, "*.moravel", true }, [] (juce::File const&) {});
            auto* browser = browserIn (juce::Component::getCurrentlyModalComponent());
            ASSERT_NE (browser, nullptr) << "the chooser showed no file browser";
            ASSERT_EQ (browser->getRoot(), shown);
            auto* box = folderBox (*browser);
            ASSERT_NE (box, nullptr) << "the chooser has no folder box";

            box->setText (c.typed, juce::dontSendNotification);
            ASSERT_TRUE (box->onChange != nullptr);
            box->onChange();  // as RETURN in the box does
            EXPECT_EQ (browser->getRoot(), c.root);
            holder.reset();
        }
        next.deleteRecursively();
        shown.deleteRecursively();
    }

} // namespace
} // namespace varo::moravel::ui
