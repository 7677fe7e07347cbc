#include "fakes/FakeAudioDevices.h"

#include <thread>

namespace varo::moravel::test
{
FakeAudioDevice::FakeAudioDevice (FakeAudioType& owner, juce::String const& output, juce::String const& input)
    : juce::AudioIODevice (output.isNotEmpty() ? output : input, owner.getTypeName()),
      outputName (output), inputName (input), type (owner)
{
    type.last = this;
}

FakeAudioDevice::~FakeAudioDevice()
{
    close();
    if (type.last == this)
        type.last = nullptr;
}

juce::StringArray FakeAudioDevice::getOutputChannelNames()
{
    return outputName.isNotEmpty() ? juce::StringArray { "out 1", "out 2" } : juce::StringArray();
}

juce::StringArray FakeAudioDevice::getInputChannelNames()
{
    return inputName.isNotEmpty() ? juce::StringArray { "in 1", "in 2" } : juce::StringArray();
}

juce::String FakeAudioDevice::open (juce::BigInteger const& inputs, juce::BigInteger const& outputs, double, int)
{
    if (! type.available)
        return "no server";
    activeInputs = inputName.isNotEmpty() ? inputs : juce::BigInteger();
    activeOutputs = outputName.isNotEmpty() ? outputs : juce::BigInteger();
    activeInputs.setRange (2, 30, false);
    activeOutputs.setRange (2, 30, false);
    opened = true;
    return {};
}

void FakeAudioDevice::close()
{
    stop();
    opened = false;
}

void FakeAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! opened.load() || newCallback == callback)
        return;
    if (newCallback != nullptr)
        newCallback->audioDeviceAboutToStart (this);
    auto* const old = callback;
    callback = newCallback;
    if (old != nullptr)
        old->audioDeviceStopped();
}

void FakeAudioDevice::stop()
{
    start (nullptr);
}

float FakeAudioDevice::play (int blocks)
{
    juce::AudioBuffer<float> ins (2, 512), outs (2, 512);
    ins.clear();
    auto loudest = 0.0f;
    for (int b = 0; b < blocks && callback != nullptr; ++b)
    {
        outs.clear();
        callback->audioDeviceIOCallbackWithContext (ins.getArrayOfReadPointers(), activeInputs.countNumberOfSetBits(),
                                                    outs.getArrayOfWritePointers(),
                                                    activeOutputs.countNumberOfSetBits(), 512, {});
        loudest = std::max (loudest, outs.getMagnitude (0, 512));
    }
    return loudest;
}

void FakeAudioDevice::dieOnItsOwnThread()
{
    std::thread server ([this] { close(); });
    server.join();
}

std::function<void()> FakeAudioDevice::dieWithALateStop()
{
    auto* const old = callback;
    callback = nullptr;
    opened = false;
    return [old]
    {
        if (old == nullptr)
            return;
        std::thread server ([old] { old->audioDeviceStopped(); });
        server.join();
    };
}

juce::StringArray FakeAudioType::getDeviceNames (bool) const
{
    return listed ? juce::StringArray { "box" } : juce::StringArray();
}

int FakeAudioType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    auto* const fake = dynamic_cast<FakeAudioDevice*> (device);
    if (fake == nullptr || ! listed)
        return -1;
    return (asInput ? fake->inputName : fake->outputName) == "box" ? 0 : -1;
}

juce::AudioIODevice* FakeAudioType::createDevice (juce::String const& outputName, juce::String const& inputName)
{
    if (! available || ! listed)
        return nullptr;
    return new FakeAudioDevice (*this, outputName, inputName);
}

FakeDeviceManager::FakeDeviceManager (juce::StringArray typeNames, juce::StringArray unlisted)
    : names (std::move (typeNames)), unlistedNames (std::move (unlisted))
{
}

void FakeDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    for (auto const& name : names)
    {
        auto* type = new FakeAudioType (name);
        type->listed = ! unlistedNames.contains (name);
        types.add (type);
    }
}

FakeAudioType& FakeDeviceManager::type (juce::String const& name)
{
    for (auto* t : getAvailableDeviceTypes())
        if (t->getTypeName() == name)
            if (auto* fake = dynamic_cast<FakeAudioType*> (t))
                return *fake;
    jassertfalse;
    return *dynamic_cast<FakeAudioType*> (getAvailableDeviceTypes().getFirst());
}

} // namespace varo::moravel::test
