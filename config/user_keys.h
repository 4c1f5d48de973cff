// Section keys for what the model looks like: FILL, ZSCALE, COUNTRY and CITY.
#pragma once

#include "core/section_record.h"
#include "platform/ini/confini.h"

// Stores the key's value into s and sets *result to what the node handler returns (0 to go
// on; a key error prints its message). false when key is none of them; *result is untouched.
bool processUserKey(SectionRecord* s, const char* key, const char* section, const char* value, IniFormat format,
                    int* result);
