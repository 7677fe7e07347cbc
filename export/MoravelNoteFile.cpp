/*
 * Builds the text of the note that goes with an export and writes it to disk. noteText puts a
 * heading, setLine, the stems part and the list of things to set by hand together from one
 * NoteFacts, using bare line feeds. writeNoteInto turns these into CRLF on the way out, so text
 * that already holds CRLF would get a doubled carriage return. writeNoteFile commits its own
 * replacement, while callers of writeNoteInto must commit theirs.
 */
#include "export/MoravelNoteFile.h"

#include "engine/rig/MoravelReplace.h"
#include "export/MoravelWholeFile.h"

namespace varo::moravel::live
{
namespace
{
    /** "1 track", "3 tracks". */
    juce::String count (int n, juce::String const& thing)
    {
        return juce::String (n) + " " + thing + (n == 1 ? "" : "s");
    }
}

juce::String exportDate (juce::Time const& t)
{
    // Midnight and noon both give hour 12, so 0:05:09 reads "12:05:09am". The hour is not padded,
    // unlike the minutes and seconds.
    return juce::String (t.getDayOfMonth()) + " " + juce::Time::getMonthName (t.getMonth(), true) + " "
           + juce::String (t.getYear()) + " " + juce::String (t.getHoursInAmPmFormat()) + ":"
           + juce::String (t.getMinutes()).paddedLeft ('0', 2) + ":" + juce::String (t.getSeconds()).paddedLeft ('0', 2)
           + (t.isAfternoon() ? "pm" : "am");
}

juce::String setLine (NoteFacts const& f)
{
    juce::String line;
    line << f.legalName << ".als opens in Ableton Live with ";

    juce::String startSound;
    // Worded to follow either of two leads below, and it brings its own full stop. It stays empty
    // at 0, which the callers test before adding it.
    if (f.startSound > 0)
        startSound << f.startSound << (f.startSound == 1 ? " opens on its" : " open on their")
                   << " start sound, not on the rig's (listed below).";

    if (f.leftOut == 0)
    {
        if (f.startSound == 0)
            return line + "every VARO product on its track, with its sound.";
        return line << "every VARO product on its track; " << startSound;
    }

    line << count (f.tracks, "track");
    if (f.returns > 0)
        line << " and " << count (f.returns, "return track");
    line << ", with the rig's routings, levels and sends, ";
    // With 5 products and 2 left out, the else branch says "3 of its 5" and "the other 2". Taking
    // this branch at equality keeps "0 of its 5" out of the note.
    if (f.leftOut >= f.products)
        line << "but without " << (f.products == 1 ? juce::String ("its VARO product: put it")
                                                   : "its " + juce::String (f.products) + " VARO products: put each")
             << " in by hand, as listed below.";
    else
        line << "and " << (f.products - f.leftOut) << " of its " << f.products << " VARO products: put the other "
             << f.leftOut << " in by hand, as listed below.";
    if (f.startSound > 0)
        line << " Of those in the set, " << startSound;
    return line;
}

juce::String stemsLine (NoteFacts const& f)
{
    juce::String line;
    line << "STEMS: ";
    // Returns early so that the closing promise about lining up is not made for stems that don't
    // exist.
    if (f.stems > 0 && f.stemsWritten == 0)
        return line << "none; the " << count (f.stems, "WAV") << " of " << count (f.stemBars, "bar") << " couldn't be written.";

    line << count (f.stemBars, "bar") << " from bar 1 at " << juce::String (f.tempo, 1) << " BPM, ";
    if (f.stemsWritten < f.stems)
        line << f.stemsWritten << " of the " << f.stems << " WAVs (one per strip, the returns and the master); "
             << "the others couldn't be written.";
    else
        line << "one WAV per strip, the returns and the master.";
    return line << " They line up in any DAW.";
}

juce::String noteText (NoteFacts const& f)
{
    juce::String text;
    text << "VARO MORAVEL  -  " << f.legalName << "  -  exported " << exportDate (f.time) << "\n\n";
    text << setLine (f) << "\n";
    // Below one bar the stem notes are dropped along with the line.
    if (f.stemBars >= 1)
    {
        text << stemsLine (f) << "\n";
        for (auto const& note : f.stemNotes)
            text << "  " << note << "\n";
    }
    text << "\nWhat Live has no place for, to set by hand:\n";
    // The separator indents the second entry onwards; the first gets its indent from the literal
    // in front.
    if (f.byHand.isEmpty())
        text << "  nothing: it went over as it is.\n";
    else
        text << "  " << f.byHand.joinIntoString ("\n  ") << "\n";
    return text;
}

bool writeNoteFile (juce::File const& file, juce::String const& text)
{
    files::Replacement replacement (file);
    // The commit runs only after a complete write, so a short one never takes the target's place.
    return writeNoteInto (replacement, text) && replacement.commit();
}

bool writeNoteInto (files::Replacement& file, juce::String const& text)
{
    // The length is counted on the converted text and in UTF-8 bytes, since added carriage returns
    // and non-ASCII characters make it longer than the character count.
    auto const crlf = text.replace ("\n", "\r\n");
    return writeWholeInto (file, 4096, [&crlf] (juce::OutputStream& out) { out.write (crlf.toRawUTF8(), crlf.getNumBytesAsUTF8()); });
}

} // namespace varo::moravel::live
