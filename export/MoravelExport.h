#pragma once

// The Live set export: writes the engine's current rig into a folder as an
// Ableton Live set, with stems rendered offline and a copy of the last take.

#include <functional>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/MoravelInterfaces.h"

namespace varo::moravel
{
class Engine;

namespace exporter
{
    /** What the export needs of the product catalog: the products (for the
        second engine that renders the stems), each product's description in
        a plug-in format, and the formats that make instances of them. The
        application's catalog is one. */
    class PluginSource : public Maker
    {
    public:
        /** The description of the product in that plug-in format ("AudioUnit"
            for the export), when the format still finds its plug-in. */
        virtual bool description (juce::String const& name, juce::String const& format,
                                  juce::PluginDescription& result) const = 0;

        /** The plug-in formats that create instances from those descriptions. */
        virtual juce::AudioPluginFormatManager& pluginFormats() = 0;
    };

    /** What an export is asked for. */
    struct Options
    {
        int stemBars = 0;            // bars of stems from bar 1; 0 or less for the Live set alone
        double sampleRate = 48000.0; // of the stems render and of the product instances made for it

        /** Asked between the steps and block by block while the stems are
            rendered: once it says true the export ends, takes back what it
            wrote and gives `stopped`. */
        std::function<bool()> stopped;
    };

    /** What an export gives back. */
    struct Result
    {
        bool ok = false;           // true only when the whole export succeeded
        bool stopped = false;      // Options::stopped ended it; nothing of it is left
        juce::String message;      // why it failed
        juce::File setFile;        // the written ".als"
        juce::File stemsFolder;    // where the stems went, when stems were rendered
        juce::StringArray byHand;  // one note per thing Live has no place for
        juce::File takeCopy;       // the copy of the last take, when one was made (its note ends byHand)
        juce::File takeLeft;       // the last take, not copied because it isn't whole (its note ends byHand)

        int stems = 0;                // stems rendered, the whole mix among them
        int stemsWritten = 0;         // of those, the ones now whole in the stems folder
        juce::StringArray stemNotes;  // the stems that couldn't be written and why, and the silent ones

        /** The notes of things to set by hand in Live: byHand without the take's. */
        int toSetByHand() const
        {
            return byHand.size() - (takeCopy != juce::File() ? 1 : 0) - (takeLeft != juce::File() ? 1 : 0);
        }

        /** True when stems were rendered and some couldn't be written. */
        bool stemsMissing() const { return stemsWritten < stems; }
    };

    /** The set's name as its files carry it: the rig's name in capitals made
        legal as a file name (files::legalName) with room for what the set
        file's and a project folder's names add to it; "MORAVEL" when nothing
        usable is left. */
    juce::String legalNameOf (juce::ValueTree const& rigTree);

    /** Whether the folder already holds an export (or something an export
        would write over): a note file, a stems folder or a Live set. A
        writer's hidden file (files::temporaryName) is none of them. */
    bool holdsAnExport (juce::File const& folder);

    /** Whether an export may go into the folder, which the caller holds
        locked: once what a killed export left there is cleared
        (clearKilledExport), it holds no export. */
    bool isFree (juce::File const& folder);

    /** The folder an export claimed, and what the claim made there. */
    struct Claim
    {
        juce::File folder;       // where the export goes
        bool madeFolder = false; // the claim made the folder
        juce::String problem;    // why no folder could be claimed: "COULDN'T WRITE <path>: <why>"

        /** The folder's lock, held by this claim and its copies: while it is
            held no other export takes the folder. It writes nothing, so a
            killed export leaves no mark of its claim in the folder. */
        std::shared_ptr<int const> lock;

        /** Takes back what the claim made, for an export that failed or was
            stopped: the folder when the claim made it and nothing is in it. */
        void release() const;
    };

    /** Claims a folder for one export in one step that no other export can
        take at the same time, so that two exports never mix: the folder
        (made when it isn't there) is locked and, locked, is free (isFree: it
        holds no export once a killed export's leftovers are cleared). A
        folder that holds an export, or that another export holds locked, is
        left to it: this export goes into a project folder inside it, "NAME
        Project", else "NAME 2 Project" and so on, the first that is free or
        isn't there (then made). With `ownProject` the export always goes into
        such a project folder. */
    Claim claimFolder (juce::File const& folder, juce::String const& name, bool ownProject);

    /** Why an export can't be made, known before it plays a stem: Live's
        blank set isn't found ("ABLETON LIVE WASN'T FOUND IN /APPLICATIONS", or
        the folder VARO_APPLICATIONS names) or can't be read, as toAbleton
        would fail; empty when it can be made. */
    juce::String whyNoExport();

    /** Writes the engine's rig into the folder as a Live set. Message thread. */
    Result toAbleton (Engine& engine, PluginSource& catalog, juce::File const& folder, Options const& options);

} // namespace exporter
} // namespace varo::moravel
