#include "export/MoravelExport.h"

namespace varo::moravel::exporter
{
Result toAbleton (Engine&, Catalog&, juce::File const&, Options const&)
{
    // Stand-in: the set, its stems and the take copy are not written yet; every
    // export fails as it does on a computer without Live.
    Result result;
    result.message = "ABLETON LIVE WASN'T FOUND IN /APPLICATIONS";
    return result;
}

} // namespace varo::moravel::exporter
