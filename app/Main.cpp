// The program's entry point.

#include <juce_gui_basics/juce_gui_basics.h>

class MoravelApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "VARO MORAVEL"; }
    const juce::String getApplicationVersion() override { return "0.3.3"; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (juce::String const&) override
    {
        window = std::make_unique<juce::DocumentWindow> ("VARO MORAVEL", juce::Colour (0xff0b100f),
                                                          juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar (true);
        window->centreWithSize (1180, 720);
        window->setVisible (true);
    }

    void shutdown() override { window = nullptr; }
    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<juce::DocumentWindow> window;
};

START_JUCE_APPLICATION (MoravelApplication)
