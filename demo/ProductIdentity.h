#pragma once

// Who one product module is: its name, VST3 categories and plug-in code. Each
// module defines these once (ProductEntry.cpp), from the product table in
// CMakeLists.txt. JUCE's VST3 wrapper, compiled once per kind of product
// (VST3Wrapper.cpp), reads them when the host asks the module's factory what
// it holds, and the processor takes its name from here.

#include <cstdint>

namespace varo::moravel::demo::identity
{
extern const char name[];
extern const char categories[];
extern const std::uint32_t pluginCode;
}
