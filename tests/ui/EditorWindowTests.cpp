// The MIDI gate editor shown for real: in a call-out box at the mouse, on a
// display. Runs only under tests/window/run-ditch-shots.sh, which gives it an
// X display and a folder for its pictures (VARO_X_SHOTS).

#include <gtest/gtest.h>

#include "support/Snapshot.h"
#include "ui/Display.h"
#include "ui/UiRig.h"
#include "ui/panels/MidiGateEditor.h"

namespace varo::moravel::ui
{
namespace
{
    void runFor (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    /** Runs the message loop until the check holds, up to 30 s; whether it does. */
    template <typename Check>
    bool runUntil (Check check)
    {
        for (int i = 0; i < 1500 && ! check(); ++i)
            runFor (20);
        return check();
    }

    bool run (juce::StringArray const& command)
    {
        juce::ChildProcess process;
        return process.start (command) && process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
    }

    juce::CallOutBox* openBox()
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
                return box;
        return nullptr;
    }

    MidiGateEditor* editorIn (juce::Component& box)
    {
        for (auto* child : box.getChildren())
            if (auto* editor = dynamic_cast<MidiGateEditor*> (child))
                return editor;
        return nullptr;
    }

    TEST (EditorWindow, OpensInACallOutBoxAtTheMouse)
    {
        auto const folder = juce::SystemStats::getEnvironmentVariable ("VARO_X_SHOTS", {});
        if (folder.isEmpty())
            GTEST_SKIP() << "SKIPPED: needs VARO_X_SHOTS";
        VARO_SKIP_WITHOUT_DISPLAY();

        test::UiRig rig;
        test::addField (rig.engine, "z", "VARO TONE");
        auto gate = test::addGate (rig.engine, "m", rig::kMidi, "midiin:all", "field:z");
        gate.setProperty (rig::lowest, 36, nullptr).setProperty (rig::highest, 59, nullptr);
        gate.setProperty (rig::transpose, -12, nullptr).setProperty (rig::octUp, true, nullptr);
        rig.start();

        for (auto skin : { Skin::varo, Skin::moravel })
        {
            test::SkinScope const scope (skin);

            // A window of the program holds the focus, as the main window does: a
            // call-out box closes itself while the program is in the background.
            juce::DocumentWindow host ("EDITOR HOST", juce::Colour (getPalette (skin).background), 0);
            host.setBounds (100, 100, 800, 600);
            host.setVisible (true);
            ASSERT_TRUE (runUntil ([&host] { return host.isShowing() && host.getPeer() != nullptr; }))
                << "the host window did not show within 30 s";
            ASSERT_TRUE (run ({ "xdotool", "search", "--name", "^EDITOR HOST$", "windowfocus", "--sync" }));
            runFor (200);

            juce::Desktop::setMousePosition ({ 300, 200 });
            runFor (100);
            MidiGateEditor::open (rig.engine, "m", rig.say());
            ASSERT_TRUE (runUntil ([] { return openBox() != nullptr && openBox()->isShowing(); }))
                << "no call-out box showed within 30 s";
            runFor (100);  // its first paint

            auto* box = openBox();
            ASSERT_NE (box, nullptr);
            auto* editor = editorIn (*box);
            ASSERT_NE (editor, nullptr);
            EXPECT_EQ (editor->getWidth(), 380);
            EXPECT_EQ (editor->getHeight(), 328);
            EXPECT_TRUE (box->getScreenBounds().expanded (24).contains (juce::Point<int> (300, 200)));

            auto const picture = juce::File (folder).getChildFile ("midi-gate-editor-skin-" + juce::String ((int) skin) + ".png");
            EXPECT_TRUE (run ({ "import", "-window", "root", picture.getFullPathName() }));

            juce::Component::SafePointer<MidiGateEditor> alive (editor);
            box->dismiss();
            runUntil ([&alive] { return alive.getComponent() == nullptr; });
            EXPECT_EQ (alive.getComponent(), nullptr);  // the editor goes with its box
        }
    }

} // namespace
} // namespace varo::moravel::ui
