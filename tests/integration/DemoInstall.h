#pragma once

// Installs the built demo products for the integration tests: HOME points at
// a fresh folder of the test run's own, and its .vst3 folder holds a copy of
// every bundle from the build's demo-products folder.

#include <juce_core/juce_core.h>

#include "app/MoravelCatalog.h"

namespace varo::moravel::test
{
/** The temporary home, set up on the first call (later calls return it).
    Call it before anything reads HOME: JUCE's user folders follow it. */
juce::File installDemoProducts();

/** The nine demo products' names, in ascending order. */
juce::StringArray demoProductNames();

/** One catalog of the installed demo products for the whole test program
    (installed and scanned on the first call). */
Catalog& demoCatalog();

/** Lets the catalog go: products must be gone before JUCE shuts down. */
void releaseDemoCatalog();
}
