// Placeholder; the configuration issue brings the load.
#include "job/import_job.h"

int ImportJob::loadConfiguration(const char*) { return 0; }

void ImportJob::discardSections() {}
