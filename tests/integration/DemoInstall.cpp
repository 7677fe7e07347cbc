/*
 * Gives the test program a home of its own with copies of the built demo bundles, and one shared
 * catalog on top of it. The first demoCatalog call makes the home before it constructs the
 * Catalog, so HOME already points there, then scans if the catalog holds no products. Both are
 * function statics: the home lasts until the program exits, while the catalog has to be released
 * by hand before that.
 */
#include "DemoInstall.h"

#include <cstdlib>

namespace varo::moravel::test
{
namespace
{
    // Deletes the temporary home when the test program ends.
    struct TemporaryHome
    {
        TemporaryHome()
        {
            // Beside the built products, on a file system that may run code.
            folder = juce::File (VARO_DEMO_DIR).getSiblingFile ("test-home-" + juce::String (juce::Time::currentTimeMillis())
                                                                + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
            auto const plugins = folder.getChildFile (".vst3");
            plugins.createDirectory();

            ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
            ::unsetenv ("XDG_CONFIG_HOME");

            for (auto const& name : demoProductNames())
            {
                auto const bundle = juce::File (VARO_DEMO_DIR).getChildFile (name + ".vst3");
                // A bundle that was not built is passed over here, and shows up later as a product
                // the scan does not list.
                if (bundle.isDirectory())
                    bundle.copyDirectoryTo (plugins.getChildFile (bundle.getFileName()));
            }
        }

        ~TemporaryHome() { folder.deleteRecursively(); }

        juce::File folder;
    };
}

juce::File installDemoProducts()
{
    static TemporaryHome home;
    return home.folder;
}

juce::StringArray demoProductNames()
{
    return { "VARO BRINDOSA", "VARO FOSK", "VARO LORVENTA", "VARO PELTRA", "VARO SIVORN",
             "VARO TELBAN", "VARO TRUVEL", "VARO UVRA", "VARO ZANT" };
}

namespace
{
    std::unique_ptr<Catalog>& sharedCatalog()
    {
        static std::unique_ptr<Catalog> catalog;
        return catalog;
    }
} // namespace

Catalog& demoCatalog()
{
    auto& shared = sharedCatalog();
    if (shared == nullptr)
    {
        installDemoProducts();
        shared = std::make_unique<Catalog>();
        if (shared->products().empty())
            shared->scan (false);
    }
    return *shared;
}

// A later demoCatalog call would make a new catalog in the same home, without copying the bundles
// again.
void releaseDemoCatalog() { sharedCatalog().reset(); }

} // namespace varo::moravel::test
