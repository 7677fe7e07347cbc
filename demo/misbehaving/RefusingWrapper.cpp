// JUCE's VST3 wrapper for "VARO REFUSE": the product's module answers a scan
// like any other (its factory lists the product and makes its component), but
// refuses to make its edit controller, without which no host can create it.
//
// JUCE's own entry point is renamed on the way in, and the module's entry
// point hands out JUCE's factory wrapped in one that does the refusing.

#include "demo/ProductIdentity.h"

#define JucePlugin_Name varo::moravel::demo::identity::name
#define JucePlugin_Vst3Category varo::moravel::demo::identity::categories
#define JucePlugin_PluginCode varo::moravel::demo::identity::pluginCode

// The rename has to cover just the include below: with it left out, JUCE's source and this file
// would both define GetPluginFactory in one translation unit, and with it left on, the definition
// at the end would take the renamed name too.
#define GetPluginFactory juceGetPluginFactory
#include <juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp>
#undef GetPluginFactory

#include <atomic>
#include <cstring>

namespace
{
using namespace Steinberg;

class RefusingFactory;
// Holds no reference of its own. The destructor sets it back to null, so a host that has let go of
// the factory gets a new one on its next call.
RefusingFactory* refusingFactory = nullptr;

class RefusingFactory final : public IPluginFactory3
{
public:
    // Takes over the reference that came with the pointer, hence no addRef here and one release in
    // the destructor.
    explicit RefusingFactory (IPluginFactory* wrapped) : inner (wrapped) {}

    ~RefusingFactory()
    {
        if (refusingFactory == this)
            refusingFactory = nullptr;
        if (inner != nullptr)
            inner->release();
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // All four interfaces are answered with this object, never with the inner one, so a host
        // that asks for a newer interface still meets the refusal in createInstance.
        for (auto const* known : { &FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid })
        {
            if (FUnknownPrivate::iidEqual (iid, *known))
            {
                addRef();
                *obj = static_cast<IPluginFactory3*> (this);
                return kResultOk;
            }
        }
        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return (uint32) ++refs; }

    uint32 PLUGIN_API release() override
    {
        // Kept in a local because the object may be gone by the time the count is returned.
        auto const left = --refs;
        if (left == 0)
            delete this;
        return (uint32) left;
    }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return inner->getFactoryInfo (info); }
    int32 PLUGIN_API countClasses() override { return inner->countClasses(); }
    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override { return inner->getClassInfo (index, info); }

    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        VSTComSmartPtr<IPluginFactory2> f2;
        return f2.loadFrom (inner) ? f2->getClassInfo2 (index, info) : kNotImplemented;
    }

    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
    {
        VSTComSmartPtr<IPluginFactory3> f3;
        return f3.loadFrom (inner) ? f3->getClassInfoUnicode (index, info) : kNotImplemented;
    }

    tresult PLUGIN_API setHostContext (FUnknown* context) override
    {
        VSTComSmartPtr<IPluginFactory3> f3;
        return f3.loadFrom (inner) ? f3->setHostContext (context) : kNotImplemented;
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) override
    {
        if (obj != nullptr)
            *obj = nullptr;

        // Class ids are raw bytes that may contain zeros, hence memcmp over the whole TUID. Only
        // an id listed under the controller category is refused; the component's id, an unknown
        // one or a null one goes on to JUCE's factory.
        for (int32 i = 0; cid != nullptr && i < inner->countClasses(); ++i)
        {
            PClassInfo info;
            if (inner->getClassInfo (i, &info) == kResultOk && std::memcmp (info.cid, cid, sizeof (TUID)) == 0
                && std::strcmp (info.category, kVstComponentControllerClass) == 0)
                return kResultFalse;
        }
        return inner->createInstance (cid, iid, obj);
    }

private:
    IPluginFactory* inner = nullptr;
    // Starts at 1 for the caller that GetPluginFactory creates it for. Two calls give 2, and the
    // second release brings it to 0 and deletes the object.
    std::atomic<int> refs { 1 };
};
} // namespace

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    if (refusingFactory == nullptr)
        refusingFactory = new RefusingFactory (juceGetPluginFactory());
    else
        refusingFactory->addRef();
    return refusingFactory;
}
