#include "demo/DemoProcessor.h"
#include "demo/DemoProducts.h"
#include "demo/ProductIdentity.h"

namespace varo::moravel::demo
{
namespace
{
    const juce::Identifier stateTag { "QUILLMOOR" };
    const juce::Identifier productAttribute { "product" };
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
        xml.setAttribute (p->getParameterID(), (double) p->convertFrom0to1 (p->getValue()));
    copyXmlToBinary (xml, destination);
}

void DemoProcessor::setStateInformation (void const* data, int sizeInBytes)
{
    auto const xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (stateTag))
        return;

    for (auto* p : params)
        if (xml->hasAttribute (p->getParameterID()))
            p->setValueNotifyingHost (p->convertTo0to1 ((float) xml->getDoubleAttribute (p->getParameterID())));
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
