#pragma once

// THE MIXER: a strip for every field that makes sound, the returns at the
// right end of the row, the MASTER strip at the page's right edge, and along
// the top "+ RETURN" and the row of eight macro knobs.
//
// The page follows the rig tree: a structural change (or a field's "ret", a
// gate's "src" or "dst") marks it dirty and its 33 ms timer rebuilds the
// strips; every other change only refreshes them. The same timer feeds the
// meters.

#include <functional>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/MoravelInterfaces.h"

namespace varo::moravel
{
class Engine;
}

namespace varo::moravel::ui
{
class MixerView final : public juce::Component,
                        public juce::Timer,
                        public juce::ValueTree::Listener
{
public:
    using Callback = std::function<void (juce::String const&)>;

    class Strip;
    class MasterStrip;
    class MacroRow;

    /** Builds the master strip, the macro row and the strips, listens to the
        rig tree and starts the 33 ms timer. */
    MixerView (Engine& engine, Callback say, Callback openProduct);
    ~MixerView() override;

    /** Replaces every strip with the rig's present ones. */
    void rebuild();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void visibilityChanged() override;
    static constexpr int kMeterMs = 33;

    /** One tick of the timer: a pending rebuild (held back while a strip
        control is held), the macro row, and the meters. Field peaks are taken
        only while `showing`; the master's always. */
    void tick (bool showing);

    /** True while the user holds any control of any strip. */
    bool stripHeld() const;

    void valueTreePropertyChanged (juce::ValueTree& tree, juce::Identifier const& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    //==========================================================================
    // The "+ RETURN" menu: the installed effects; item i stands for
    // returnList()[i - 1], the list of the last menu built.

    static std::vector<ProductInfo>& returnList();
    juce::PopupMenu returnMenu() const;
    static void returnChosen (juce::Component::SafePointer<MixerView> page, int result);

    //==========================================================================
    Engine& engine;
    Callback say;
    Callback openProduct;

    juce::Viewport viewport { {} };
    juce::Component holder;
    std::vector<std::unique_ptr<Strip>> strips;
    std::unique_ptr<MasterStrip> master;
    std::unique_ptr<MacroRow> macros;
    juce::TextButton addReturnButton { "+ RETURN" };
    bool dirty = false;

    /** How many times rebuild ran. */
    int rebuilds = 0;

private:
    void showReturnMenu();
    void refreshStrips();

    int firstReturn = 0;  // index of the first return strip

    JUCE_DECLARE_NON_COPYABLE (MixerView)
};

} // namespace varo::moravel::ui
