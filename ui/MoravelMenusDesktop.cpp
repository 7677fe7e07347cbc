#include "ui/MoravelMenusDesktop.h"

#include <chrono>
#include <thread>

#include <unistd.h>

namespace varo::moravel::desktop
{
juce::StringArray openCommand (juce::File const& target)
{
    return { "xdg-open", target.getFullPathName() };
}

namespace
{
    /** True when a program of that name is on a folder of PATH and may be run. */
    bool onPath (juce::String const& program)
    {
        auto const folders = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});
        for (auto const& folder : folders)
        {
            if (folder.isEmpty())
                continue;
            auto const file = juce::File::getCurrentWorkingDirectory().getChildFile (folder).getChildFile (program);
            if (file.existsAsFile() && ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0)
                return true;
        }
        return false;
    }

    constexpr int kMissing = -1;
} // namespace

juce::String openerWhy (int exitCode)
{
    return exitCode < 0 ? juce::String ("xdg-open IS MISSING: INSTALL xdg-utils")
                        : "xdg-open FAILED (EXIT " + juce::String (exitCode) + ")";
}

juce::String openerFailedText (juce::File const& target, int exitCode)
{
    return "COULD NOT OPEN  |  " + target.getFullPathName() + "  |  " + openerWhy (exitCode);
}

void startOpener (juce::File const& target, std::function<void (juce::String const&)> failed)
{
    runOpener (target, [target, failed = std::move (failed)] (int exitCode)
               {
                   if (failed)
                       failed (openerFailedText (target, exitCode));
               });
}

void runOpener (juce::File const& target, std::function<void (int exitCode)> failed)
{
    auto const command = openCommand (target);
    auto process = std::make_unique<juce::ChildProcess>();
    if (! onPath (command[0]) || ! process->start (command, 0))
    {
        if (failed)
            failed (kMissing);
        return;
    }

    // xdg-open may live as long as the application it starts: wait for it
    // away from the message thread, so that it is reaped when it ends, and
    // say so on the message thread when it ended with an error.
    std::thread ([p = std::move (process), failed = std::move (failed)]
                 {
                     while (p->isRunning())
                         std::this_thread::sleep_for (std::chrono::milliseconds (200));
                     auto const code = (int) p->getExitCode();
                     if (code != 0 && failed)
                         juce::MessageManager::callAsync ([failed, code] { failed (code); });
                 })
        .detach();
}

void reveal (Desktop const& desktop, juce::File const& target, std::function<void (juce::String const& why)> failed)
{
    if (desktop.open)
        desktop.open (target.isDirectory() ? target : target.getParentDirectory(), std::move (failed));
}

namespace
{
    juce::FileBrowserComponent* findBrowser (juce::Component& component)
    {
        if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (&component))
            return browser;
        for (auto* child : component.getChildren())
            if (auto* browser = findBrowser (*child))
                return browser;
        return nullptr;
    }
} // namespace

void showChooser (std::unique_ptr<juce::FileChooser>& holder, Chooser const& chooser,
                  std::function<void (juce::File const&)> done)
{
    // Only one chooser is alive: the new one replaces the old.
    holder = std::make_unique<juce::FileChooser> (chooser.title, chooser.start, chooser.wildcard);
    auto const flags = chooser.save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                          | juce::FileBrowserComponent::warnAboutOverwriting
                                    : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    holder->launchAsync (flags, [done = std::move (done)] (juce::FileChooser const& fc) { done (fc.getResult()); });

    // The framework's own chooser is modal as soon as it is launched.
    if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
        if (auto* browser = findBrowser (*modal))
            takeTypedFoldersRelative (*browser);
}

void takeTypedFoldersRelative (juce::FileBrowserComponent& browser)
{
    for (auto* child : browser.getChildren())
    {
        auto* box = dynamic_cast<juce::ComboBox*> (child);
        if (box == nullptr || ! box->isTextEditable())
            continue;
        box->onChange = [box, &browser, theirs = box->onChange]
        {
            auto const typed = box->getText().trim().unquoted();
            if (typed.isNotEmpty() && ! juce::File::isAbsolutePath (typed))
                box->setText (browser.getRoot().getChildFile (typed).getFullPathName(), juce::dontSendNotification);
            if (theirs)
                theirs();
        };
    }
}

void typeFirstInto (juce::AlertWindow& window, juce::String const& editorName)
{
    auto* editor = window.getTextEditor (editorName);
    if (editor == nullptr)
        return;

    // The window hands the keyboard to the first part in focus order, which
    // its buttons ask to be. So: the editor, then the other fields from the
    // top down, then the buttons.
    for (auto* child : window.getChildren())
        child->setExplicitFocusOrder (child == editor ? 1 : dynamic_cast<juce::Button*> (child) != nullptr ? 3 : 2);
    editor->setSelectAllWhenFocused (true);

    if (window.isShowing())
        editor->grabKeyboardFocus();
}

void showQuestion (Question const& question, std::function<void (int, juce::String const&)> done)
{
    auto* window = new juce::AlertWindow (question.title, question.message, juce::MessageBoxIconType::NoIcon);
    if (question.withText)
        window->addTextEditor ("name", question.text, {});
    window->addButton (question.yes, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (question.no, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    typeFirstInto (*window, "name");

    juce::Component::SafePointer<juce::AlertWindow> safe (window);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe, done = std::move (done)] (int result)
                                 {
                                     auto const text = safe != nullptr ? safe->getTextEditorContents ("name")
                                                                       : juce::String();
                                     done (result, text);
                                 }),
                             true);
}

} // namespace varo::moravel::desktop
