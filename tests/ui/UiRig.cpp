#include "ui/UiRig.h"

namespace
{
    // The page tests need no application object: created before main's
    // initialiser, so that nothing tries to start one.
    struct NoApplication
    {
        NoApplication()
        {
            juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        }
    } const noApplication;
} // namespace
