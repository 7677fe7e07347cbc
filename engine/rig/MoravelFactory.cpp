/*
 * Turns a table of hand-written recipes into rig trees on demand. Listing the rigs builds no tree:
 * each entry keeps a recipe function, and calling its build with a product source starts from an
 * empty rig, runs the recipe on it and gives the tree back. A recipe adds its fields before the
 * gates that join them, because a gate names a field by the uid that adding it hands out. The
 * recipes add fields through the same function that the header offers to other callers.
 */
#include "engine/rig/MoravelFactory.h"

#include "engine/rig/MoravelRig.h"

namespace varo::moravel::factory
{
// A ValueTree is a handle to shared data, so the field lands in the caller's own rig. Fields
// already there aren't looked at: adding a product twice gives two fields.
juce::String addField (juce::ValueTree& tree, Maker const& maker, juce::String const& productName,
                       juce::String const& kind, double level)
{
    // A missing list isn't made here. The tree stays untouched, and the caller has to check for
    // the empty uid.
    auto fields = tree.getChildWithName (rig::FIELDS);
    if (! fields.isValid())
        return {};

    ProductInfo info;
    // Format and kind both hang on this one answer, so they come together from the maker or
    // together from the fallbacks, never one from each.
    auto const found = maker.find (productName, "VST3", info);

    auto const uid = rig::newUid();
    // Filled while it has no parent, so a listener on the rig hears of one complete field at the
    // append and not of each property.
    juce::ValueTree f { rig::FIELD };
    f.setProperty (rig::uid, uid, nullptr);
    f.setProperty (rig::product, productName, nullptr);
    f.setProperty (rig::format, found ? info.format : juce::String ("VST3"), nullptr);
    f.setProperty (rig::kind, found ? info.kind : kind, nullptr);
    f.setProperty (rig::on, true, nullptr);
    f.setProperty (rig::level, level, nullptr);
    // Without an undo manager the new field enters no undo history, whichever tree was given.
    fields.appendChild (f, nullptr);
    return uid;
}

namespace
{
    /** Writes one new rig straight into its tree, without an undo manager: the
        tree belongs to no engine until a caller hands it over. Levels and
        amounts arrive in single precision and are stored widened to double. */
    class Builder
    {
    public:
        // The maker is held by reference and must outlive the builder, which lives only for one
        // call of build.
        Builder (Maker const& makerToAsk, juce::String const& name, double bpm)
            : maker (makerToAsk), rig (rig::empty (name))
        {
            rig.setProperty (rig::tempo, bpm, nullptr);
        }

        /** Adds a field for the product; its format and kind come from the product
            source when it knows the product. Gives the new field's uid, or an empty
            text when the rig has no "FIELDS". */
        juce::String field (juce::String const& productName, juce::String const& kind, float level)
        {
            return addField (rig, maker, productName, kind, (double) level);
        }

        // Both ends are passed on unchecked. Widening keeps the single-precision value: 0.35f is
        // stored as 0.3499999940395355, so a comparison with 0.35 needs a tolerance.
        void gate (juce::String const& kind, juce::String const& src, juce::String const& dst, float amount)
        {
            auto gates = rig.getChildWithName (rig::GATES);
            if (gates.isValid())
                gates.appendChild (rig::makeGate (kind, src, dst, (double) amount), nullptr);
        }

        void makeReturn (juce::String const& uid)
        {
            // A uid that isn't found is passed over without a word, so the field must have been
            // added before it is marked.
            auto f = rig::findByUid (rig.getChildWithName (rig::FIELDS), uid);
            if (f.isValid())
                f.setProperty (rig::ret, true, nullptr);
        }

        Maker const& maker;
        juce::ValueTree rig;
    };

    // Gives a field's uid the form a gate end needs: "ab12" becomes "field:ab12". Ends that aren't
    // fields, such as rig::kMain, are passed as they stand.
    juce::String at (juce::String const& uid)
    {
        return "field:" + uid;
    }

    using Fill = void (*) (Builder&);

    Rig record (char const* name, double bpm, juce::StringArray needs, char const* description, Fill fill)
    {
        Rig r;
        r.name = name;
        r.description = description;
        r.needs = std::move (needs);
        // Captures copies, not the record itself, which is moved or copied on its way into the
        // list. The maker comes with each call, so every call asks for the products afresh.
        r.build = [rigName = r.name, bpm, fill] (Maker const& maker)
        {
            Builder b { maker, rigName, bpm };
            fill (b);
            // The tree is reference-counted and outlives the builder that goes here.
            return b.rig;
        };
        return r;
    }

    //==========================================================================
    void aguaPrimera (Builder& b)
    {
        auto const telban = b.field ("VARO TELBAN", rig::kInstrument, 0.6f);
        auto const fosk = b.field ("VARO FOSK", rig::kEffect, 1.0f);
        b.gate (rig::kAudio, at (telban), rig::kMain, 1.0f);
        // A second gate from the same field is a send: the first carries TELBAN straight out at
        // 1.0, this one feeds FOSK at 0.35.
        b.gate (rig::kAudio, at (telban), at (fosk), 0.35f);
        b.gate (rig::kAudio, at (fosk), rig::kMain, 1.0f);
        b.makeReturn (fosk);
    }

    void campanario (Builder& b)
    {
        auto const uvra = b.field ("VARO UVRA", rig::kMidiTool, 1.0f);
        auto const zant = b.field ("VARO ZANT", rig::kInstrument, 1.0f);
        auto const lorventa = b.field ("VARO LORVENTA", rig::kEffect, 1.0f);
        // MIDI passes through UVRA first, so ZANT gets what UVRA puts out and not the keyboard
        // directly.
        b.gate (rig::kMidi, rig::kAllMidiIn, at (uvra), 1.0f);
        b.gate (rig::kMidi, at (uvra), at (zant), 1.0f);
        b.gate (rig::kAudio, at (zant), at (lorventa), 1.0f);
        b.gate (rig::kAudio, at (lorventa), rig::kMain, 1.0f);
    }

    void elRio (Builder& b)
    {
        auto const fosk = b.field ("VARO FOSK", rig::kEffect, 1.0f);
        b.gate (rig::kAudio, "in:1", at (fosk), 1.0f);
        b.gate (rig::kAudio, at (fosk), rig::kMain, 1.0f);
    }

    void nocheLarga (Builder& b)
    {
        auto const peltra = b.field ("VARO PELTRA", rig::kInstrument, 1.0f);
        auto const fosk = b.field ("VARO FOSK", rig::kEffect, 1.0f);
        auto const lorventa = b.field ("VARO LORVENTA", rig::kEffect, 1.0f);
        auto const truvel = b.field ("VARO TRUVEL", rig::kEffect, 1.0f);
        b.gate (rig::kMidi, rig::kAllMidiIn, at (peltra), 1.0f);
        b.gate (rig::kAudio, at (peltra), at (fosk), 1.0f);
        b.gate (rig::kAudio, at (fosk), at (lorventa), 1.0f);
        b.gate (rig::kAudio, at (lorventa), at (truvel), 1.0f);
        // The chain's only way out: a break at any gate before it keeps PELTRA from the main out.
        b.gate (rig::kAudio, at (truvel), rig::kMain, 1.0f);
    }

    void dosBueyes (Builder& b)
    {
        // The drum machine runs on the clock alone: it gets no MIDI gate.
        auto const telban = b.field ("VARO TELBAN", rig::kInstrument, 0.6f);
        auto const zant = b.field ("VARO ZANT", rig::kInstrument, 0.6f);
        b.gate (rig::kAudio, at (telban), rig::kMain, 1.0f);
        b.gate (rig::kMidi, rig::kAllMidiIn, at (zant), 1.0f);
        b.gate (rig::kAudio, at (zant), rig::kMain, 1.0f);
    }

    void tierraYSal (Builder& b)
    {
        auto const telban = b.field ("VARO TELBAN", rig::kInstrument, 0.6f);
        auto const sivorn = b.field ("VARO SIVORN", rig::kEffect, 1.0f);
        auto const fosk = b.field ("VARO FOSK", rig::kEffect, 1.0f);
        b.gate (rig::kAudio, at (telban), at (sivorn), 1.0f);
        b.gate (rig::kAudio, at (sivorn), rig::kMain, 1.0f);
        // Taken after SIVORN, so FOSK rings with the broken sound and not with plain TELBAN.
        b.gate (rig::kAudio, at (sivorn), at (fosk), 0.25f);
        b.gate (rig::kAudio, at (fosk), rig::kMain, 1.0f);
        b.makeReturn (fosk);
    }

    // The needs are typed by hand and not read from the recipe: a product added to one must be
    // added to the other, in the same order.
    std::vector<Rig> makeList()
    {
        std::vector<Rig> rigs;
        rigs.push_back (record ("AGUA PRIMERA", 112.0, { "VARO TELBAN", "VARO FOSK" },
                                "TELBAN, AND FOSK OVER IT: TELBAN STRAIGHT OUT, A THIRD OF IT SENT UP INTO FOSK",
                                aguaPrimera));
        rigs.push_back (record ("CAMPANARIO", 96.0, { "VARO UVRA", "VARO ZANT", "VARO LORVENTA" },
                                "YOUR KEYBOARD RINGS UVRA'S BELLS, THE BELLS PLAY ZANT, ZANT RUNS DOWN LORVENTA",
                                campanario));
        rigs.push_back (record ("EL RIO", 120.0, { "VARO FOSK" },
                                "WHATEVER COMES IN ON INPUTS 1-2 (A SYNTH, A MIC, A BOX) GOES INTO FOSK",
                                elRio));
        rigs.push_back (record ("NOCHE LARGA", 72.0, { "VARO PELTRA", "VARO FOSK", "VARO LORVENTA", "VARO TRUVEL" },
                                "PELTRA'S TONES THROUGH FOSK AND LORVENTA, TRUVEL AT THE END OF THE DITCH",
                                nocheLarga));
        rigs.push_back (record ("DOS BUEYES", 124.0, { "VARO TELBAN", "VARO ZANT" },
                                "A DRUM MACHINE AND A SYNTH ON ONE CLOCK; TICK CLOCK ON A MIDI OUT AND YOUR BOXES WALK WITH THEM",
                                dosBueyes));
        rigs.push_back (record ("TIERRA Y SAL", 128.0, { "VARO TELBAN", "VARO SIVORN", "VARO FOSK" },
                                "TELBAN BROKEN BY SIVORN, A LITTLE OF IT LEFT TO RING IN FOSK",
                                tierraYSal));
        return rigs;
    }
} // namespace

std::vector<Rig> const& rigs()
{
    // Initialised once even when threads make the first call together, and needs no maker, since
    // only build asks for one.
    static std::vector<Rig> const list = makeList();
    return list;
}

} // namespace varo::moravel::factory
