// Rig files: the rig tree written as XML with every product's present sound
// inside, and the loading of a whole rig as one undo step.

#include "engine/MoravelEngine.h"

#include "engine/graph/MoravelFieldNode.h"
#include "engine/rig/MoravelReplace.h"
#include "engine/rig/MoravelText.h"

namespace varo::moravel
{
namespace
{
    using UpdateKind = juce::AudioProcessorGraph::UpdateKind;

    juce::String const notARigFile { "NOT A RIG FILE" };

    /** The rig file's part in a load's undo step. Each undo or redo swaps the
        engine's rig file with the one kept here, so the file goes back and
        forth with the rig it belongs to, including a file the rig was saved
        to after it was loaded. An undo or redo replaces the whole rig as the
        load did: a take ends there too (the undo swaps first, before the old
        rig's fields come back; the redo last, before the next sync removes
        the fields that go). */
    class SwapRigFile final : public juce::UndoableAction
    {
    public:
        SwapRigFile (Engine& owner, juce::File other) : engine (owner), kept (std::move (other)) {}

        bool perform() override { return swap(); }
        bool undo() override { return swap(); }
        int getSizeInUnits() override { return 1; }

    private:
        bool swap()
        {
            engine.endTakeForRigChange();
            std::swap (engine.rigFile, kept);
            return true;
        }

        Engine& engine;
        juce::File kept;
    };

    /** The scene bar's part in a load's undo step: each rig keeps its last
        scene, and a recall under way ends with the rig it belongs to. Each
        undo or redo ends the recall and swaps the last scene with the one
        kept here (none for the rig the load brings), as SwapRigFile does the
        file: the undo first, before the old rig's tree comes back; the redo
        last, before the engine's timer can tick the recall again. */
    class SwapLastScene final : public juce::UndoableAction
    {
    public:
        explicit SwapLastScene (Engine& owner) : engine (owner) {}

        bool perform() override { return swap(); }
        bool undo() override { return swap(); }
        int getSizeInUnits() override { return 1; }

    private:
        bool swap()
        {
            kept = engine.swapScenesForRigChange (kept);
            return true;
        }

        Engine& engine;
        int kept = 0;
    };

    /** What a tree can hold of an element: no text between the tags, and each
        attribute once (the first, as the XML is read everywhere else). A tree
        given an attribute twice would keep both, and a later save would write
        the second over every change made to the first. */
    void tidy (juce::XmlElement& element)
    {
        element.deleteAllTextElements();

        juce::StringArray names, values;
        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            if (names.contains (element.getAttributeName (i)))
                continue;
            names.add (element.getAttributeName (i));
            values.add (element.getAttributeValue (i));
        }
        if (names.size() < element.getNumAttributes())
        {
            element.removeAllAttributes();
            for (int i = 0; i < names.size(); ++i)
                element.setAttribute (names[i], values[i]);
        }

        for (auto* child : element.getChildIterator())
            tidy (*child);
    }

    /** The file's root element when it is a "RIG" (in any letter case), else null.
        Only a regular file is read, as outside text (see MoravelText.h): a
        pipe, a device or a file that is not text the parser may be given is
        no rig file. Older tools wrote rig files in Latin-1: a file that is not
        UTF-8 is read so, and its letters are kept. */
    std::unique_ptr<juce::XmlElement> readRigXml (juce::File const& file)
    {
        auto xml = text::readXml (file, text::kMaxFileBytes, text::Decoding::utf8ElseLatin1);
        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rig::RIG.toString()))
            return {};
        tidy (*xml);
        return xml;
    }
} // namespace

//==============================================================================
void Engine::captureStates()
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (auto const& [uid, entry] : fieldNodes)
    {
        // A box on the desk has no product sound to keep.
        auto f = field (uid);
        juce::MemoryBlock block;
        if (! f.isValid() || entry.format == rig::kHardware || ! takeLiveState (uid, block))
            continue;

        f.setProperty (rig::state, block.toBase64Encoding(), nullptr);
        f.setProperty (rig::stateFormat, entry.format, nullptr);
        f.setProperty (rig::format, entry.format, nullptr);
    }
}

bool Engine::takeLiveState (juce::String const& uid, juce::MemoryBlock& bytes)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto const entry = fieldNodes.find (uid);
    auto* node = fieldNode (uid);
    if (entry == fieldNodes.end() || node == nullptr)
        return false;

    node->getStateInformation (bytes);

    // A field whose stored state was refused keeps the text it had, not its
    // product's start sound; once a sound is shaped on the product, that
    // sound is what the field keeps.
    if (entry->second.stateRefused)
    {
        if (bytes == entry->second.startState)
            return false;
        entry->second.stateRefused = false;
        entry->second.startState.reset();
        // The refusal was the only error of a field with a product.
        fieldErrors.erase (uid);
    }
    return true;
}

int Engine::damagedStatesKept()
{
    JUCE_ASSERT_MESSAGE_THREAD
    int kept = 0;
    for (auto const& [uid, entry] : fieldNodes)
    {
        juce::MemoryBlock now;
        if (entry.stateRefused && field (uid).isValid() && fieldNode (uid) != nullptr)
        {
            fieldNode (uid)->getStateInformation (now);
            kept += now == entry.startState ? 1 : 0;
        }
    }
    return kept;
}

bool Engine::saveRig (juce::File const& file, juce::String* why)
{
    JUCE_ASSERT_MESSAGE_THREAD
    captureStates();

    auto const failed = [why] (juce::String const& reason)
    {
        if (why != nullptr)
            *why = reason;
        return false;
    };

    auto const xml = rigTree.isValid() ? rigTree.createXml() : nullptr;
    if (xml == nullptr)
        return failed ("THE RIG HOLDS NOTHING TO WRITE");

    if (auto const problem = files::makeFolder (file.getParentDirectory()); problem.isNotEmpty())
        return failed (problem);

    juce::MemoryOutputStream text;
    xml->writeTo (text, juce::XmlElement::TextFormat());

    // A rig file that may not be written (read-only, another user's) stays as it is.
    if (auto const problem = files::replaceWithBytes (file, text.getData(), text.getDataSize()); problem.isNotEmpty())
        return failed (problem);

    rigFile = file;
    return true;
}

bool Engine::loadRig (juce::File const& file, juce::String& error)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto const xml = readRigXml (file);
    if (xml == nullptr)
    {
        error = notARigFile;
        return false;
    }

    if (onOpeningRig)
        onOpeningRig (file);
    loadRigTree (juce::ValueTree::fromXml (*xml), "RIG " + file.getFileNameWithoutExtension().toUpperCase(), file);
    if (onOpeningRig)
        onOpeningRig ({});
    return true;
}

void Engine::loadRigTree (juce::ValueTree const& tree, juce::String const& title, juce::File const& file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A take of the outgoing rig ends here, whole, while its fields still play.
    endTakeForRigChange();

    // So does a recall of one of its scenes: none of it reaches the rig that comes.
    dropRecall();

    // Undoing the load brings back the outgoing rig with its products' present sounds.
    captureStates();

    auto copy = tree.createCopy();
    for (auto const* type : { &rig::FIELDS, &rig::GATES, &rig::PORTS, &rig::LEARN })
        if (! copy.getChildWithName (*type).isValid())
            copy.appendChild (juce::ValueTree (*type), nullptr);

    if (stepDepth == 0)
        step (undo, title);

    // In place, so that every listener stays attached and one undo brings the
    // old rig back whole.
    rigTree.copyPropertiesAndChildrenFrom (copy, &undo);
    undo.perform (new SwapRigFile (*this, file));
    undo.perform (new SwapLastScene (*this));

    randomOriginal = {};
    randomLast = {};
    showingOriginal = false;

    // Every field of the new rig is made anew, with its stored sound.
    for (auto const& [uid, entry] : fieldNodes)
    {
        if (mappingMacro > 0)
        {
            paramWatches.clear();
            mappingMacro = 0;
        }

        if (onFieldGone)
            onFieldGone (uid);

        graph.removeNode (entry.node, UpdateKind::async);
    }

    fieldNodes.clear();
    fieldErrors.clear();

    cancelPendingUpdate();
    sync();
}

} // namespace varo::moravel
