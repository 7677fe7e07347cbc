#pragma once

// Files whose names are bytes that aren't UTF-8, as another program or a disk
// from elsewhere leaves them in a user's folder: made and removed with the raw
// calls, never through JUCE (whose own folder listing writes past the strings
// it makes of such names).

#include <string>
#include <vector>

#include <juce_core/juce_core.h>

namespace varo::moravel::test
{
class NamesNotUtf8
{
public:
    /** Makes the files in the folder: an overlong zero and overlong letters
        (which JUCE sizes shorter than they are), a stray continuation byte,
        Latin-1, and one made like a hidden temporary name of the program's. */
    explicit NamesNotUtf8 (juce::File const& folder);

    /** Removes those that are still there. */
    ~NamesNotUtf8();

    /** Makes one more, of the name given as bytes. */
    void add (std::string const& name);

    /** How many were made, and how many of them are there still. */
    int made() const { return (int) paths.size(); }
    int there() const;

private:
    std::string const at;
    std::vector<std::string> paths;

    JUCE_DECLARE_NON_COPYABLE (NamesNotUtf8)
};

} // namespace varo::moravel::test
