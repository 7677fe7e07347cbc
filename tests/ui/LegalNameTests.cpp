// The names the program gives a take's folder and proposes for SAVE AS, from
// rig names a user may type: cut by bytes as an export cuts them, with room
// left for what follows, no control character, nothing hidden.

#include <gtest/gtest.h>

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelReplace.h"
#include "ui/MoravelRigMenu.h"

namespace varo::moravel
{
namespace
{
    juce::String const omega = juce::String::fromUTF8 ("\xce\xa9");  // two bytes in UTF-8

    juce::String omegas (int count) { return juce::String::repeatedString (omega, count); }

    TEST (LegalNames, TakeFoldersAndSaveAsProposalsFromTheRigsName)
    {
        juce::Time const at (2026, 11, 15, 9, 30, 0, 0, true);  // months count from 0
        juce::String const time { "2026-12-15 09.30.00" };

        struct Row
        {
            char const* what;
            juce::String rigName;
            juce::String takeFolder;
            juce::String proposal;
        };
        for (auto const& row : {
                 Row { "plain", "my rig", "MY RIG " + time, "MY RIG.moravel" },
                 // 228 bytes leave room for the time and " (1000)"; 233 for
                 // ".moravel" and the name the file is written under first.
                 Row { "128 two-byte letters", omegas (128), omegas (114) + " " + time, omegas (116) + ".moravel" },
                 Row { "a tab and a line end", "a\tb\nc", "A B C " + time, "A B C.moravel" },
                 Row { "slashes", "a/b\\c", "ABC " + time, "ABC.moravel" },
                 Row { "blanks and a colon", "  a/b: ", "AB " + time, "AB.moravel" },
                 Row { "only dots", "...", time, "MORAVEL.moravel" },
                 Row { "a dot in front", ".hidden", "HIDDEN " + time, "HIDDEN.moravel" },
                 Row { "empty", "", time, "MORAVEL.moravel" },
             })
        {
            auto const folder = Engine::takeFolderFor (row.rigName, at);
            EXPECT_EQ (folder.getParentDirectory(), Engine::takesFolder()) << row.what;
            EXPECT_EQ (folder.getFileName(), row.takeFolder) << row.what;
            EXPECT_LE (folder.getFileName().getNumBytesAsUTF8() + 7, (size_t) files::kMaxNameBytes)
                << row.what << ": a number behind it still fits";

            auto const proposed = rigmenu::proposedFile (juce::File ("/rigs"), row.rigName);
            EXPECT_EQ (proposed.getParentDirectory(), juce::File ("/rigs")) << row.what;
            EXPECT_EQ (proposed.getFileName(), row.proposal) << row.what;
            EXPECT_LE (proposed.getFileName().getNumBytesAsUTF8() + files::kReplacementExtraBytes,
                       (size_t) files::kMaxNameBytes)
                << row.what << ": the file it is first written to fits too";
        }
    }

    TEST (LegalNames, AnErrnoSaysItsCauseInCapitals)
    {
        EXPECT_EQ (files::causeOf (ENOSPC), "THE DISK IS FULL");
        EXPECT_EQ (files::causeOf (EFBIG), "THE FILE SIZE LIMIT WAS REACHED");
        EXPECT_EQ (files::causeOf (ENOTDIR), "NOT A DIRECTORY");
        EXPECT_EQ (files::causeOf (ENAMETOOLONG), "FILE NAME TOO LONG");
    }
} // namespace
} // namespace varo::moravel
