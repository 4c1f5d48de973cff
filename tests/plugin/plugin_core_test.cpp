// What the export keeps hidden: where the plug-in looks for its own file, the version read
// from it, and the options dialog object.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "platform/os/text.h"
#include "plugin/import_options_dialog.h"
#include "plugin/vendral_importer_plugin.h"

namespace {

std::string selfFolder()
{
    char buffer[PATH_MAX];
    // readlink adds no terminator, so the returned count is what bounds the string. A failure
    // returns -1 and gives an empty path, and the folder is then empty too.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(0, path.find_last_of('/'));
}

} // namespace

TEST(PluginCore, PluginFileIsInTheImportersFolderBesideTheHost)
{
    CVendralImporterPluginWin plugin;
    wchar_t buffer[PATH_MAX];
    ASSERT_TRUE(plugin.pluginFilePath(buffer, PATH_MAX));
    EXPECT_EQ(vendral::os::wideToUtf8(std::wstring(buffer)), selfFolder() + "/Importers/vendralimporter.so");

    // Exactly as long as the host's folder: no room for the rest.
    std::size_t tight = selfFolder().size() + 2;
    std::wstring small(tight, L'x');
    EXPECT_FALSE(plugin.pluginFilePath(small.data(), tight));
}

TEST(PluginCore, NoPluginFileGivesNoVersion)
{
    // This test program has no Importers folder beside it.
    CVendralImporterPluginWin plugin;
    // Four sevens add up to 28. A failed read has to leave the caller's numbers as they were, so
    // the sum is checked after the call.
    std::uint32_t a = 7, b = 7, c = 7, d = 7;
    EXPECT_FALSE(plugin.readDllVersion(&a, &b, &c, &d));
    EXPECT_EQ(a + b + c + d, 28u);
}

TEST(PluginCore, ObjectStartsWithItsIdentityAndTheFlagOff)
{
    CVendralImporterPluginWin plugin;
    EXPECT_EQ(plugin.identifier, "Quillon.VendralImporter");
    EXPECT_EQ(plugin.description, "Vendral Files (*.cfg)");
    EXPECT_EQ(plugin.extension, "cfg");
    EXPECT_FALSE(plugin.consoleOpen);
    EXPECT_FALSE(plugin.debugFlag);
}

TEST(PluginCore, DialogExchangesItsOneBox)
{
    const char* old = std::getenv("VENDRAL_OPTIONS_ANSWER");
    // The text is copied before the first setenv, which may overwrite or move what getenv pointed
    // to. Afterwards the old pointer serves as a mark that the variable was set.
    std::string saved = old ? old : "";
    ImportOptionsDialog dialog;
    EXPECT_EQ(dialog.showDebugConsole, 0);
    dialog.setShowDebugConsole(true);
    EXPECT_EQ(dialog.showDebugConsole, 1);
    ::setenv("VENDRAL_OPTIONS_ANSWER", "cancel", 1);
    // 2 is the result for Cancel and 1 the result for OK. Cancel keeps the tick set above, while
    // the OK below takes over the cleared box.
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_TRUE(dialog.getShowDebugConsole());
    ::setenv("VENDRAL_OPTIONS_ANSWER", "debug-off", 1);
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_FALSE(dialog.getShowDebugConsole());

    CVendralImporterPluginWin plugin;
    ::setenv("VENDRAL_OPTIONS_ANSWER", "debug-on", 1);
    plugin.ShowOptionsDialog();
    EXPECT_TRUE(plugin.debugFlag);
    ::setenv("VENDRAL_OPTIONS_ANSWER", "cancel", 1);
    // The flag is already on here, so a Cancel that wrongly copied an unticked box into the
    // plug-in would show.
    plugin.ShowOptionsDialog();
    EXPECT_TRUE(plugin.debugFlag);
    // The environment belongs to the whole test process, so a leftover answer would reach later
    // tests. The checks above are EXPECTs, which let the test run on to this point after a
    // failure.
    if (old)
        ::setenv("VENDRAL_OPTIONS_ANSWER", saved.c_str(), 1);
    else
        ::unsetenv("VENDRAL_OPTIONS_ANSWER");
}
