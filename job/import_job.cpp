// Loading the configuration into SectionList, whole or not at all.
#include "job/import_job.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/configuration.h"
#include "core/log.h"
#include "platform/ini/confini.h"
#include "platform/os/input_file.h"
#include "platform/os/path.h"
#include "platform/os/text.h"

int ImportJob::loadConfiguration(const char* configPath)
{
    const std::wstring file_name = configPath ? vendral::os::utf8ToWide(configPath, std::strlen(configPath)) : L"";
    // POSIX opens the bytes as the host gave them; the wide form serves the messages, and a
    // round trip through it would lose bytes that are not valid UTF-8.
    // Any readable stream but a folder: a pipe or standard input serves as well as a file.
    bool regular = false;
    std::FILE* pCfgFile = vendral::os::openInputFile(configPath, vendral::os::InputKind::stream, "r", nullptr, &regular);
    if (!pCfgFile) {
        if (debugEnabled(&debugFlag) == 1)
            logPrint(L"Could not open configuration file. Aborting...");
        return 0;
    }

    init_ini_configuration();
    // A stream has no folder of its own: its relative DIRs are the working folder's.
    set_configuration_folder(regular ? configPath : "", &debugFlag);
    ini_global_set_lowercase_mode(true);
    const int result = load_ini_file(pCfgFile, kConfigurationFormat, nullptr, ini_node_handler, nullptr);
    if (result != 0) {
        if (debugEnabled(&debugFlag) == 1)
            logPrint(L"ERROR: Parsing of configuration file \"%s\" failed :-(\n", file_name.c_str());
        // Said whatever the debug flag: the file is fine, the machine was short of memory.
        if (result == CONFINI_ENOMEM)
            logPrint(L"ERROR: The configuration file could not be read: out of memory.\n");
        post_process_ini_configuration(result);
        discardSections();
        std::fclose(pCfgFile);
        return 0;
    }
    std::fclose(pCfgFile);
    if (post_process_ini_configuration(0) != 0) {
        if (debugEnabled(&debugFlag) == 1)
            logPrint(L"ERROR: post_process_ini_configuration() failed :-(\n");
        discardSections();
        return 0;
    }
    return SectionList.count;
}

void ImportJob::discardSections()
{
    while (ListLinks* links = SectionList.popFront())
        releaseSectionRecord(reinterpret_cast<SectionRecord*>(links));
}
