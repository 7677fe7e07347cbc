#pragma once

// What the window's menus reach outside the window: the desktop's opener for
// files and folders, the file choosers and the modal questions. The main
// component holds one `Desktop` of these functions; the standard ones below
// talk to the real desktop, tests put in their own that record and answer.

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel::desktop
{
/** A file chooser to show. */
struct Chooser
{
    juce::String title;
    juce::File start;          // a folder to start in, or the proposed file
    juce::String wildcard;     // e.g. "*.moravel"
    bool save = false;         // save mode, warning about overwriting; else open mode for files
};

/** A modal question with two buttons: the first gives 1 (RETURN), the second
    0 (ESCAPE). With `withText` it holds one text editor named "name". */
struct Question
{
    juce::String title;
    juce::String message;
    juce::String yes;
    juce::String no;
    bool withText = false;
    juce::String text;
};

/** The functions the main component reaches the desktop through. */
struct Desktop
{
    /** Opens a file or a folder with the desktop's default application. An
        opener that fails says why (openerWhy) through `failed` when that is
        given, else on the status line (openerFailedText). */
    std::function<void (juce::File const&, std::function<void (juce::String const& why)> failed)> open;

    /** Shows a chooser; `done` gets the chosen file, or the empty file when cancelled. */
    std::function<void (Chooser const&, std::function<void (juce::File const&)> done)> choose;

    /** Asks a question; `done` gets the button's result and the editor's text. */
    std::function<void (Question const&, std::function<void (int result, juce::String const& text)> done)> ask;
};

/** The command that opens a path: "xdg-open" and the absolute path, as an
    argument list that no shell reads. */
juce::StringArray openCommand (juce::File const& target);

/** Starts `openCommand` as a child process with its output discarded; the
    process is waited for on a thread of its own, so that it is reaped. When
    xdg-open is missing (on no folder of PATH) or can't be started, `failed`
    is called at once with an exit code below 0; when it ends with an error,
    `failed` is called with its exit code later, on the message thread. */
void runOpener (juce::File const& target, std::function<void (int exitCode)> failed);

/** runOpener, its failure told as the status line says it (openerFailedText). */
void startOpener (juce::File const& target, std::function<void (juce::String const&)> failed = {});

/** Why an opener failed: "xdg-open IS MISSING: INSTALL xdg-utils" for an
    exit code below 0, else "xdg-open FAILED (EXIT <code>)". */
juce::String openerWhy (int exitCode);

/** The status line of an opener that failed: "COULD NOT OPEN", the path and
    why (openerWhy). */
juce::String openerFailedText (juce::File const& target, int exitCode);

/** Reveals a file or folder: a folder is opened, a file's folder is opened;
    a failure goes to `failed` as Desktop::open says. */
void reveal (Desktop const& desktop, juce::File const& target,
             std::function<void (juce::String const& why)> failed = {});

/** Shows the chooser asynchronously; the chooser is kept in `holder`, which
    lets go of any earlier one. */
void showChooser (std::unique_ptr<juce::FileChooser>& holder, Chooser const& chooser,
                  std::function<void (juce::File const&)> done);

/** A folder typed into the browser's folder box is taken relative to the
    folder it shows ("a" is the shown folder's "a", "../b" its sibling), as
    the box's own handling would take it relative to the program's working
    folder (with an assertion). Absolute folders and those of the box's list
    go through as they are. */
void takeTypedFoldersRelative (juce::FileBrowserComponent& browser);

/** Shows the question as a modal alert window that deletes itself when it is
    dismissed; with a text editor, typing goes into it at once (typeFirstInto). */
void showQuestion (Question const& question, std::function<void (int, juce::String const&)> done);

/** Makes the alert window's text editor of that name the first of its parts
    to take the keyboard: it has the focus when the window has it (when the
    window opens, and again when it comes back), with its text selected, so
    that typing replaces the text and RETURN still presses the window's
    RETURN button. Call it once the window's buttons are added. */
void typeFirstInto (juce::AlertWindow& window, juce::String const& editorName);

} // namespace varo::moravel::desktop
