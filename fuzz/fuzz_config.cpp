// The configuration load: a .cfg text through the INI reader and the node handler, the
// load's result out, every record released.
#include <cstdint>
#include <cstdlib>

#include "config/configuration.h"
#include "fuzz/fuzz_common.h"
#include "job/import_job.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::silenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = fuzzsupport::TempFolder::get().file("fuzz.cfg");
    if (!fuzzsupport::writeFile(path, data, size))
        return 0;
    ImportJob job;
    const int sections = job.loadConfiguration(path.c_str());
    if (sections < 0 || sections != static_cast<int>(SectionList.count) || currentSection)
        std::abort();
    job.discardSections();
    return 0;
}
