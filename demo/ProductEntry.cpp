// The entry point and identity of one product's VST3 module. The build
// compiles this file once per product, with VARO_DEMO_PRODUCT, VARO_DEMO_NAME,
// VARO_DEMO_CATEGORIES and VARO_DEMO_CODE naming it.

#include "demo/DemoProducts.h"
#include "demo/ProductIdentity.h"

namespace varo::moravel::demo::identity
{
const char name[] = VARO_DEMO_NAME;
const char categories[] = VARO_DEMO_CATEGORIES;
const std::uint32_t pluginCode = VARO_DEMO_CODE;
}

// What JUCE's plug-in wrapper calls to make the processor (JUCE_CALLTYPE is
// empty outside Windows).
juce::AudioProcessor* createPluginFilter();

juce::AudioProcessor* createPluginFilter()
{
    return varo::moravel::demo::newProduct (varo::moravel::demo::Product::VARO_DEMO_PRODUCT);
}
