#include "export/MoravelNoteFile.h"

#include "export/MoravelWholeFile.h"

namespace varo::moravel::live
{
juce::String exportDate (juce::Time const& t)
{
    return juce::String (t.getDayOfMonth()) + " " + juce::Time::getMonthName (t.getMonth(), true) + " "
           + juce::String (t.getYear()) + " " + juce::String (t.getHoursInAmPmFormat()) + ":"
           + juce::String (t.getMinutes()).paddedLeft ('0', 2) + ":" + juce::String (t.getSeconds()).paddedLeft ('0', 2)
           + (t.isAfternoon() ? "pm" : "am");
}

juce::String noteText (juce::String const& legalName, juce::Time const& time, int stemBars, double tempo,
                       juce::StringArray const& notes)
{
    juce::String text;
    text << "VARO MORAVEL  -  " << legalName << "  -  exported " << exportDate (time) << "\n\n";
    text << legalName << ".als opens in Ableton Live with every VARO product on its track, with its sound.\n";
    if (stemBars >= 1)
        text << "STEMS: " << stemBars << " bars from bar 1 at " << juce::String (tempo, 1)
             << " BPM, one WAV per strip, the returns and the master. They line up in any DAW.\n";
    text << "\nWhat Live has no place for, to set by hand:\n";
    if (notes.isEmpty())
        text << "  nothing: it went over as it is.\n";
    else
        text << "  " << notes.joinIntoString ("\n  ") << "\n";
    return text;
}

bool writeNoteFile (juce::File const& file, juce::String const& text)
{
    auto const crlf = text.replace ("\n", "\r\n");
    return writeWhole (file, 4096, [&crlf] (juce::OutputStream& out) { out.write (crlf.toRawUTF8(), crlf.getNumBytesAsUTF8()); });
}

} // namespace varo::moravel::live
