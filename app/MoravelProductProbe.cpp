/*
 * Finds out whether a VST3 product's edit controller can be made, by loading the bundle's library
 * and asking its factory directly. The factory's controller classes are tried first; only if none
 * can be made is the product itself created and asked whether it is its own controller. A step
 * that can't be carried out ends in true, so false needs a product that was made and no controller
 * found. Builds without VST3 hosting on Linux load nothing and answer true.
 */
#include "app/MoravelProductProbe.h"

#if JUCE_PLUGINHOST_VST3 && JUCE_LINUX

 #include <cstring>

 #include <dlfcn.h>
 #include <sys/utsname.h>

 #include <pluginterfaces/base/ipluginbase.h>
 #include <pluginterfaces/vst/ivstaudioprocessor.h>
 #include <pluginterfaces/vst/ivstcomponent.h>
 #include <pluginterfaces/vst/ivsteditcontroller.h>

namespace varo::moravel::probe
{
namespace
{
    using namespace Steinberg;

    /** The shared library inside a VST3 bundle, where JUCE loads it from. */
    juce::File libraryOf (juce::File const& bundle)
    {
        struct utsname names {};
        if (::uname (&names) != 0)
            return {};
        // On an x86_64 machine, Foo.vst3 gives Foo.vst3/Contents/x86_64-linux/Foo.so.
        return bundle.getChildFile ("Contents")
            .getChildFile (juce::String (names.machine) + "-linux")
            .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    }

    /** A module loaded and entered for the look, left again at the end. */
    class Module
    {
    public:
        explicit Module (juce::File const& library)
        {
            handle = ::dlopen (library.getFullPathName().toRawUTF8(), RTLD_LAZY | RTLD_LOCAL);
            if (handle == nullptr)
                return;

            using Entry = bool (PLUGIN_API*) (void*);
            using GetFactory = IPluginFactory* (PLUGIN_API*) ();
            auto const entry = reinterpret_cast<Entry> (::dlsym (handle, "ModuleEntry"));
            auto const getFactory = reinterpret_cast<GetFactory> (::dlsym (handle, "GetPluginFactory"));
            // The factory is asked for only after the entry call succeeded, and `entered`
            // remembers that success for the destructor.
            entered = entry != nullptr && entry (handle);
            if (entered && getFactory != nullptr)
                factory = getFactory();
        }

        ~Module()
        {
            // Undone in reverse: the factory's code and ModuleExit live in the library, so it is
            // closed last. ModuleExit answers only an entry that succeeded.
            if (factory != nullptr)
                factory->release();
            if (entered)
                if (auto const exit = reinterpret_cast<bool (PLUGIN_API*) ()> (::dlsym (handle, "ModuleExit")))
                    exit();
            if (handle != nullptr)
                ::dlclose (handle);
        }

        IPluginFactory* factory = nullptr;

    private:
        void* handle = nullptr;
        bool entered = false;
    };

    /** Makes one instance of a class as the interface asked for, and lets it go. */
    bool makes (IPluginFactory& factory, char const* cid, TUID const iid)
    {
        FUnknown* made = nullptr;
        if (factory.createInstance (cid, iid, reinterpret_cast<void**> (&made)) != kResultOk || made == nullptr)
            return false;
        // createInstance hands over a reference, which is given back at once; only the success
        // matters.
        made->release();
        return true;
    }
} // namespace

bool editControllerOpens (juce::PluginDescription const& description)
{
    if (description.pluginFormatName != "VST3")
        return true;

    juce::File const bundle (description.fileOrIdentifier);
    if (! juce::File::isAbsolutePath (description.fileOrIdentifier) || ! bundle.isDirectory())
        return true;

    // Declared before anything made from it, so on each return the library is left after those
    // objects were released.
    Module module (libraryOf (bundle));
    if (module.factory == nullptr)
        return true;

    auto& factory = *module.factory;
    char const* component = nullptr;
    PClassInfo componentInfo {};

    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        PClassInfo info {};
        if (factory.getClassInfo (i, &info) != kResultOk)
            continue;

        if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
        {
            // One controller class that opens settles the answer; one that doesn't is passed over
            // and the loop goes on.
            if (makes (factory, info.cid, Vst::IEditController::iid))
                return true;
        }
        else if (component == nullptr && std::strcmp (info.category, kVstAudioEffectClass) == 0
                 && description.name == juce::String (info.name).trim())
        {
            // Copied because `info` ends with this pass of the loop, while `component` points into
            // the copy's class id until after it.
            componentInfo = info;
            component = componentInfo.cid;
        }
    }

    if (component == nullptr)
        return true;  // JUCE will say it is not there

    // No controller class made one: the product may be its own controller.
    // Only then is the product itself made for the look.
    Vst::IComponent* made = nullptr;
    if (factory.createInstance (component, Vst::IComponent::iid, reinterpret_cast<void**> (&made)) != kResultOk || made == nullptr)
        return true;  // JUCE will fail without the crash

    Vst::IEditController* controller = nullptr;
    // A successful query adds a reference of its own, so the controller and the product are each
    // released below.
    auto const itself = made->queryInterface (Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) == kResultOk
                        && controller != nullptr;
    if (controller != nullptr)
        controller->release();
    made->release();
    // With one effect class and a controller class that can't be made, the loop leaves only
    // `component` set, and a product that doesn't offer the controller interface itself gives
    // false here.
    return itself;
}

} // namespace varo::moravel::probe

#else

namespace varo::moravel::probe
{
bool editControllerOpens (juce::PluginDescription const&)
{
    return true;
}
} // namespace varo::moravel::probe

#endif
