// The name of a take's folder, the same for the REC button and the
// controller's "rec": the rig's name cut to bytes as an export cuts it, so
// that a rig whose name fits on the disk can always record.

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelReplace.h"

namespace varo::moravel
{
namespace
{
    /** What follows the name: a blank and "%Y-%m-%d %H.%M.%S" (20 bytes), and
        " (1000)" when the folder of that name is taken (7 bytes). */
    constexpr int folderRoomBytes = 20 + 7;
}

juce::File Engine::takeFolderFor (juce::String const& rigName, juce::Time const& time)
{
    // A control character (a tab, a line end) becomes a blank; dots in front
    // go too, so that no take hides.
    auto const name = files::legalName (rigName.toUpperCase(), folderRoomBytes).trimCharactersAtStart (". ");
    auto const when = time.formatted ("%Y-%m-%d %H.%M.%S");
    return takesFolder().getChildFile (name.isEmpty() ? when : name + " " + when);
}

} // namespace varo::moravel
