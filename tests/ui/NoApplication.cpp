// The page tests run without a JUCEApplication. Saying so (a creator that makes
// none) keeps JUCE from setting an application's window properties, which
// fails with an X error when a test opens a menu.

#include <juce_events/juce_events.h>

namespace
{
    juce::JUCEApplicationBase* noApplication() { return nullptr; }

    struct NoApplication
    {
        NoApplication() { juce::JUCEApplicationBase::createInstance = &noApplication; }
    } const noApplicationHere;
}
