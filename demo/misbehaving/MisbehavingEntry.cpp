// The entry point and identity of one misbehaving product's VST3 module. The
// build compiles this file once per product, with VARO_DEMO_PRODUCT,
// VARO_DEMO_NAME, VARO_DEMO_CATEGORIES and VARO_DEMO_CODE naming it.

#include "demo/ProductIdentity.h"
#include "demo/misbehaving/MisbehavingProducts.h"

namespace varo::moravel::demo::identity
{
const char name[] = VARO_DEMO_NAME;
const char categories[] = VARO_DEMO_CATEGORIES;
const std::uint32_t pluginCode = VARO_DEMO_CODE;
}

juce::AudioProcessor* createPluginFilter();

juce::AudioProcessor* createPluginFilter()
{
    return varo::moravel::demo::newMisbehaving (varo::moravel::demo::Misbehaving::VARO_DEMO_PRODUCT);
}
