#include "core/section_record.h"

#include <cstdlib>

SectionRecord* allocSectionRecord() { return static_cast<SectionRecord*>(std::calloc(1, sizeof(SectionRecord))); }

void releaseSectionRecord(SectionRecord* record) { std::free(record); }
