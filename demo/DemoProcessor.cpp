#include "demo/DemoProcessor.h"
#include "demo/DemoProducts.h"
#include "demo/DemoStateReader.h"
#include "demo/ProductIdentity.h"

namespace varo::moravel::demo
{
namespace
{
    const juce::Identifier stateTag { "QUILLMOOR" };
    const juce::Identifier productAttribute { "product" };

    /** The parameter's plain value as the product uses it. A float parameter
        keeps its plain value itself: going through its 0..1 value and back
        can land a little beside it on a skewed range. */
    float plainOf (juce::RangedAudioParameter& p)
    {
        if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (&p))
            return f->get();
        return p.convertFrom0to1 (p.getValue());
    }

    /** The 0..1 value that the parameter turns back into exactly this plain
        value: the plain value's own, or one of its nearest neighbours when
        the range's skew rounds that one a little beside it. */
    float normalisedFor (juce::RangedAudioParameter& p, float plain)
    {
        auto const own = p.convertTo0to1 (plain);
        if (p.convertFrom0to1 (own) == plain)
            return own;

        auto up = own, down = own;
        for (int step = 0; step < 64; ++step)
        {
            up = std::nextafter (up, 2.0f);
            down = std::nextafter (down, -1.0f);
            if (up <= 1.0f && p.convertFrom0to1 (up) == plain)
                return up;
            if (down >= 0.0f && p.convertFrom0to1 (down) == plain)
                return down;
        }
        return own;
    }
}

Transport readTransport (juce::AudioPlayHead* playHead)
{
    Transport t;
    if (playHead == nullptr)
        return t;

    auto const position = playHead->getPosition();
    if (! position.hasValue())
        return t;

    if (auto const bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
        t.bpm = *bpm;

    auto const ppq = position->getPpqPosition();
    t.playing = position->getIsPlaying() && ppq.hasValue() && std::isfinite (*ppq);
    t.ppq = t.playing ? *ppq : 0.0;
    return t;
}

DemoProcessor::DemoProcessor (Setup s)
    : AudioProcessor (s.buses), setup (std::move (s))
{
}

const juce::String DemoProcessor::getName() const
{
    return juce::String::fromUTF8 (identity::name);
}

juce::AudioParameterFloat& DemoProcessor::addFloat (juce::String const& id, juce::String const& name,
                                                    juce::NormalisableRange<float> range, float defaultValue,
                                                    juce::String const& unit)
{
    auto* p = new juce::AudioParameterFloat (juce::ParameterID { id, 1 }, name, range, defaultValue,
                                             juce::AudioParameterFloatAttributes().withLabel (unit));
    addParameter (p);
    params.push_back (p);
    return *p;
}

juce::AudioParameterChoice& DemoProcessor::addChoice (juce::String const& id, juce::String const& name,
                                                      juce::StringArray const& choices, int defaultIndex)
{
    auto* p = new juce::AudioParameterChoice (juce::ParameterID { id, 1 }, name, choices, defaultIndex);
    addParameter (p);
    params.push_back (p);
    return *p;
}

juce::AudioProcessor::BusesProperties DemoProcessor::stereoInOut()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

bool DemoProcessor::isMatchedMonoOrStereo (BusesLayout const& layouts)
{
    auto const in = layouts.getMainInputChannelSet();
    auto const out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

void DemoProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    juce::XmlElement xml (stateTag);
    xml.setAttribute (productAttribute, getName());
    for (auto* p : params)
        xml.setAttribute (p->getParameterID(), (double) plainOf (*p));
    copyXmlToBinary (xml, destination);
}

void DemoProcessor::setStateInformation (void const* data, int sizeInBytes)
{
    // Bytes that are not a state as this product writes it change nothing.
    auto const xml = readStateXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (stateTag))
        return;

    // A state taken and given back leaves every plain value exactly as it was;
    // a value that is not a number a float holds is left out.
    for (auto* p : params)
    {
        if (! xml->hasAttribute (p->getParameterID()))
            continue;
        auto const stored = xml->getDoubleAttribute (p->getParameterID());
        if (! (std::abs (stored) <= (double) std::numeric_limits<float>::max()))
            continue;
        auto const plain = (float) stored;
        if (plainOf (*p) != plain)
            p->setValueNotifyingHost (normalisedFor (*p, plain));
    }
}

juce::AudioProcessor* newProduct (Product product)
{
    switch (product)
    {
        case Product::telban:   return makeTelban().release();
        case Product::zant:     return makeZant().release();
        case Product::peltra:   return makePeltra().release();
        case Product::uvra:     return makeUvra().release();
        case Product::fosk:     return makeFosk().release();
        case Product::lorventa: return makeLorventa().release();
        case Product::truvel:   return makeTruvel().release();
        case Product::sivorn:   return makeSivorn().release();
        case Product::brindosa: return makeBrindosa().release();
    }
    return nullptr;
}

} // namespace varo::moravel::demo
