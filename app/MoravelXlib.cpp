#include "app/MoravelXlib.h"

#include <atomic>

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace varo::moravel::xlib
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    /** The library, once loaded: held from then on (the window system never
        lets it go either). */
    void* library()
    {
        static std::atomic<void*> handle { nullptr };
        if (auto* const h = handle.load())
            return h;
        auto* const h = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (h == nullptr)
            return nullptr;
        void* none = nullptr;
        if (! handle.compare_exchange_strong (none, h))
            ::dlclose (h);  // another thread's is kept
        return handle.load();
    }
} // namespace

void* symbol (char const* name)
{
    auto* const h = library();
    return h != nullptr ? ::dlsym (h, name) : nullptr;
}

#else

void* symbol (char const*)
{
    return nullptr;
}

#endif

} // namespace varo::moravel::xlib
