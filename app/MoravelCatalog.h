#pragma once

// The product catalog: finds the maker's own plug-ins among the installed
// Audio Unit and VST3 plug-ins, remembers them in "plugins.xml" in the settings
// folder, offers one ProductInfo per product name, and creates instances.

#include <functional>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/MoravelInterfaces.h"
#include "export/MoravelExport.h"

namespace varo::moravel
{
class Catalog final : public exporter::PluginSource
{
public:
    using FormatList = std::vector<std::unique_ptr<juce::AudioPluginFormat>>;

    /** The installed plug-in formats (Audio Unit where the platform has it,
        then VST3) and the settings folder. Reads "plugins.xml", then rescans
        when a known plug-in has vanished, else builds the product list. */
    Catalog();

    /** The same with the formats given (in that order) and "plugins.xml" kept
        in the folder given. */
    Catalog (FormatList formatsToUse, juce::File folder);

    /** The same, for a job that can be stopped: a scan asks scanStops before
        each plug-in file it looks at, and once it answers true ends there,
        leaving "plugins.xml" and the crash list as they were. */
    explicit Catalog (std::function<bool()> scanStops);
    Catalog (FormatList formatsToUse, juce::File folder, std::function<bool()> scanStops);

    ~Catalog() override;

    std::vector<ProductInfo> products() const override;
    std::unique_ptr<juce::AudioPluginInstance> make (ProductInfo const& product, double sampleRate,
                                                     int blockSize, juce::String& error) override;
    bool find (juce::String const& name, juce::String const& format, ProductInfo& result) const override;

    /** Looks for new plug-ins of the maker, writes "plugins.xml" and rebuilds
        the list. A forced scan first forgets every known description and gives
        the maker's blacklisted files another try, so that a mended product
        comes back. */
    void scan (bool force);

    /** The products from the known descriptions. */
    void rebuildList();

    /** The description of a product in one format, if that plug-in still exists. */
    bool description (juce::String const& name, juce::String const& format, juce::PluginDescription& result) const override;

    juce::AudioPluginFormatManager& pluginFormats() override { return formats; }

    static ProductInfo infoFor (juce::PluginDescription const& description);

    /** The VST3 format the catalog uses: JUCE's, made safe against plug-in
        folders and products that would crash it. It looks in the locations
        given, or where VST3 plug-ins are installed when there are none. */
    static std::unique_ptr<juce::AudioPluginFormat> makeVST3Format (juce::FileSearchPath const& locations = {});

    /** "Quillmoor/VARO MORAVEL" in the user's application data folder. */
    static juce::File settingsFolder();

    juce::AudioPluginFormatManager formats;
    juce::KnownPluginList known;
    std::vector<ProductInfo> items;

private:
    /** The scan itself. retryBlacklisted is set only for a scan the user asked
        for: a scan that starts by itself (a plug-in has vanished) must never
        load again a file that crashed an earlier scan. */
    void scanFolders (bool force, bool retryBlacklisted);

    bool hasVanished (juce::PluginDescription const& description) const;
    juce::AudioPluginFormat* formatNamed (juce::String const& name) const;

    juce::File folder;
    std::function<bool()> scanStops;

    JUCE_DECLARE_NON_COPYABLE (Catalog)
};

} // namespace varo::moravel
