// Placeholder; the import job issue brings the run.
#include "job/import_job.h"

bool ImportJob::run(const char*, HostProgressCallback*) { return false; }

void ImportJob::releaseMapParameters() {}
