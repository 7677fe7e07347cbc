#pragma once

// The rig's vocabulary: tree types, properties, the shared string constants,
// uids, product display names, endpoint keys and the readers with their
// defaults and clamps. Every source file of the program includes this header.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace varo::moravel::rig
{
// Tree types.
inline const juce::Identifier RIG { "RIG" };
inline const juce::Identifier FIELDS { "FIELDS" };
inline const juce::Identifier FIELD { "FIELD" };
inline const juce::Identifier GATES { "GATES" };
inline const juce::Identifier GATE { "GATE" };
inline const juce::Identifier PORTS { "PORTS" };
inline const juce::Identifier PORT { "PORT" };
inline const juce::Identifier LEARN { "LEARN" };
inline const juce::Identifier LINK { "LINK" };
inline const juce::Identifier SCENES { "SCENES" };
inline const juce::Identifier SCENE { "SCENE" };
inline const juce::Identifier FV { "FV" };
inline const juce::Identifier GV { "GV" };
inline const juce::Identifier MACROS { "MACROS" };
inline const juce::Identifier MACRO { "MACRO" };
inline const juce::Identifier MAP { "MAP" };

// RIG properties.
inline const juce::Identifier name { "name" };
inline const juce::Identifier tempo { "tempo" };
inline const juce::Identifier follow { "follow" };
inline const juce::Identifier version { "version" };
inline const juce::Identifier masterLevel { "masterLevel" };
inline const juce::Identifier lookahead { "lookahead" };
inline const juce::Identifier sceneBars { "sceneBars" };

// FIELD properties.
inline const juce::Identifier uid { "uid" };
inline const juce::Identifier product { "product" };
inline const juce::Identifier format { "format" };
inline const juce::Identifier kind { "kind" };
inline const juce::Identifier on { "on" };
inline const juce::Identifier level { "level" };
inline const juce::Identifier pan { "pan" };
inline const juce::Identifier mute { "mute" };
inline const juce::Identifier solo { "solo" };
inline const juce::Identifier ret { "ret" };
inline const juce::Identifier state { "state" };
inline const juce::Identifier stateFormat { "stateFormat" };
inline const juce::Identifier hwPort { "hwPort" };
inline const juce::Identifier hwChannel { "hwChannel" };
inline const juce::Identifier hwPair { "hwPair" };
inline const juce::Identifier late { "late" };

// GATE properties.
inline const juce::Identifier src { "src" };
inline const juce::Identifier dst { "dst" };
inline const juce::Identifier amount { "amount" };
inline const juce::Identifier loop { "loop" };
inline const juce::Identifier channel { "channel" };
inline const juce::Identifier channelOut { "channelOut" };
inline const juce::Identifier transpose { "transpose" };
inline const juce::Identifier lowest { "lowest" };
inline const juce::Identifier highest { "highest" };
inline const juce::Identifier velLow { "velLow" };
inline const juce::Identifier velHigh { "velHigh" };
inline const juce::Identifier velFixed { "velFixed" };
inline const juce::Identifier octDown { "octDown" };
inline const juce::Identifier octUp { "octUp" };

// PORT, LINK, SCENE, MACRO and MAP properties.
inline const juce::Identifier dir { "dir" };
inline const juce::Identifier clock { "clock" };
inline const juce::Identifier cc { "cc" };
inline const juce::Identifier target { "target" };
inline const juce::Identifier slot { "slot" };
inline const juce::Identifier value { "value" };
inline const juce::Identifier lo { "lo" };
inline const juce::Identifier hi { "hi" };

// Shared strings.
inline const juce::String kAudio { "audio" };
inline const juce::String kMidi { "midi" };
inline const juce::String kInstrument { "INSTRUMENT" };
inline const juce::String kEffect { "EFFECT" };
inline const juce::String kMidiTool { "MIDI" };
inline const juce::String kHardware { "HARDWARE" };
inline const juce::String kFileExtension { ".moravel" };
inline const juce::String kMain { "out:1" };
inline const juce::String kAllMidiIn { "midiin:all" };

/** A parsed endpoint key. */
struct End
{
    enum Kind
    {
        none = 0,
        audioIn = 1,   // interface input pair
        audioOut = 2,  // interface output pair
        field = 3,     // a field's main input or output
        side = 4,      // a field's side chain
        midiIn = 5,    // a MIDI input ("all" for every input)
        midiOut = 6    // a MIDI output
    };

    int kind = none;
    juce::String name;
    int number = 0;
};

/** A new rig: name, tempo 120, no follow, version 1 and the four containers. */
juce::ValueTree empty (juce::String const& name);

/** Ten lower-case hexadecimal digits from the process-wide random generator. */
juce::String newUid();

/** A product's display name: the name without its leading "VARO ". */
juce::String shortName (juce::String const& productName);

/** Parses a gate's endpoint key ("field:", "in:", "out:", "midiin:", "midiout:"). */
End parse (juce::String const& key);

//==============================================================================
// Readers. A rig read back from a file holds every property as text, so these
// convert instead of testing the stored type; each takes the value to use
// when the property is missing.

bool getBool (juce::ValueTree const& v, juce::Identifier const& id, bool whenAbsent);
int getInt (juce::ValueTree const& v, juce::Identifier const& id, int whenAbsent);
double getDouble (juce::ValueTree const& v, juce::Identifier const& id, double whenAbsent);
juce::String getString (juce::ValueTree const& v, juce::Identifier const& id);

// Ranges of the edits.
namespace limits
{
    constexpr double tempoMin = 30.0, tempoMax = 300.0;
    constexpr double levelMax = 1.25;        // field and master levels
    constexpr double lookaheadMax = 200.0;   // ms
    constexpr double lateMax = 250.0;        // ms, boxes and MIDI outputs
    constexpr int transposeMax = 48;
}

double clampTempo (double bpm);
float clampLevel (float level);
float clampPan (float pan);
float clampAmount (float amount);
double clampLookahead (double ms);
double clampLate (double ms);

// The rig's own values with their defaults when absent.
double tempoOf (juce::ValueTree const& rig);            // 120, clamped
double masterLevelOf (juce::ValueTree const& rig);      // 1.0
double lookaheadOf (juce::ValueTree const& rig);        // 0
double sceneBarsOf (juce::ValueTree const& rig);        // 0
juce::String followOf (juce::ValueTree const& rig);     // empty

// A field's values with their defaults when absent.
bool fieldOn (juce::ValueTree const& field);             // true
double fieldLevel (juce::ValueTree const& field);        // 1.0
double fieldPan (juce::ValueTree const& field);          // 0
bool fieldMute (juce::ValueTree const& field);           // false
bool fieldSolo (juce::ValueTree const& field);           // false
bool fieldIsReturn (juce::ValueTree const& field);       // false
int fieldHwChannel (juce::ValueTree const& field);       // 0
int fieldHwPair (juce::ValueTree const& field);          // 1
double fieldLate (juce::ValueTree const& field);         // 0

// A gate's values in the live graph (a scene snapshot reads on and amount as true and 1.0).
bool gateOn (juce::ValueTree const& gate);               // false
double gateAmount (juce::ValueTree const& gate);         // 0
bool gateLoop (juce::ValueTree const& gate);             // false

// Containers and elements.
juce::ValueTree container (juce::ValueTree const& rig, juce::Identifier const& type);
/** The first element with this uid of the container's own kind (a FIELD in
    FIELDS, a GATE in GATES), as the rest of the program reads a rig: an
    element of another tag is no field and no gate, whatever uid it carries. */
juce::ValueTree findByUid (juce::ValueTree const& container, juce::String const& uid);
/** Every element of the container's own kind by the same rule, the first one
    only of a uid that appears twice (the one findByUid finds), in order. */
std::vector<juce::ValueTree> firstOfEachUid (juce::ValueTree const& container);
juce::ValueTree findBySlot (juce::ValueTree const& container, int slot);

/** A new GATE as the program makes one, not yet in a rig: a fresh uid, on, the
    amount given, every channel, no transpose. */
juce::ValueTree makeGate (juce::String const& kind, juce::String const& src, juce::String const& dst,
                          double amount = 1.0);
juce::ValueTree findPort (juce::ValueTree const& rig, juce::String const& dir, juce::String const& name);

/** A port's "on": a PORT's own value (false when absent), else inputs count as on, outputs as off. */
bool portOn (juce::ValueTree const& rig, juce::String const& dir, juce::String const& name);

/** A learn or macro target split at ":". */
juce::StringArray splitTarget (juce::String const& target);

} // namespace varo::moravel::rig
