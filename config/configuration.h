// Reading the .cfg file: the node handler that the INI reader calls, the parsers of the key
// values, the check of each finished section and the process-wide configuration state.
// Every message is written to the log whatever the debug flag. Results: 0 to go on,
// non-zero to stop. One load at a time (the state is global, nothing is locked).
#pragma once

#include <cstddef>
#include <string>

#include "core/section_record.h"
#include "platform/ini/confini.h"

// The finished sections, in file order. Owns them until the import job pops them.
extern IntrusiveList SectionList;
// The record of the [NEW] section being read, or null; owned by the configuration reader.
extern SectionRecord* currentSection;

// The dialect of the .cfg file: '=' as delimiter, everything else zero (bytes 3D 00 00).
// The reader is run with the INI reader's lowercase mode on.
constexpr IniFormat kConfigurationFormat = INI_DEFAULT_FORMAT;

// No current section, SectionList empty (records left in it are not released), no
// configuration folder. Returns 0.
int init_ini_configuration();

// Relative DIR values are looked up in the folder of this .cfg path (UTF-8) and, when the
// raster is not there, in the working folder; an empty folder leaves them as given. With
// debugFlag set (the job's), a line tells when the working folder's raster was taken. Call after init_ini_configuration. false when the folder does not fit a path;
// relative DIR values are then looked up in the working folder only.
bool set_configuration_folder(const char* configPath, const bool* debugFlag = nullptr);

// The INI reader's node handler: section and key nodes go to process_ini_node, every other
// node is skipped (0).
int ini_node_handler(IniDispatch* dispatch, void* userData);

// Opens a record at each [NEW] section (validating and appending the previous one) and fills
// the current record from the keys of a [NEW] section. 1 when a record cannot be allocated,
// or when a key comes before any [NEW]; otherwise the result of the key's check.
int process_ini_node(IniDispatch* dispatch);

// Two pairs in parentheses, (x1, y1) (x2, y2), into record->corners; counts each member.
// 0, or the non-zero result of the split that met a member that is not a number.
int parse_corners(SectionRecord* record, char* value, IniFormat format);

// x, y (parentheses allowed) as float32 into values[0..1], or as int32 into ints[0..1]
// (exactly one of the two is non-null). Counts each member read into *count.
int parse_pair(char* value, IniFormat format, float* values, std::int32_t* ints, std::int32_t* count);

// MILLIMETER, CENTIMETER, METER, FEET or INCHES (any case) into record->unit; unitCount + 1
// in every case. 1 when the value is none of them.
int parse_unit(SectionRecord* record, const char* value, IniFormat format);

// A zone number with an optional hemisphere letter ("33 S", "32N") into record->utmZone.
void parse_utm_zone(SectionRecord* record, const char* value);

// Any text PROJ takes for a horizontal coordinate system ("EPSG:2056", WKT, a PROJ string)
// into record->crs. 1, record unchanged, when PROJ cannot build one or the text is too long.
int parse_crs(SectionRecord* record, const char* value);

// Count + 1; 1 with the multiple-times message when the key was already given.
int check_single_key(std::int32_t* count, const char* key, const char* section);

enum class CountRule { Exactly, AtMost };

// The parse-error, too-many or too-few message for the key, and its result, or 0.
int check_value_count(int parseResult, std::int32_t count, CountRule rule, std::int32_t limit, const char* key,
                      const char* section);

// A name for a message: UTF-8 to wide text, or "" when it needs 128 wide characters or more
// with its terminator.
std::wstring widen_name(const char* name);

// Checks currentSection, fills the defaults of the optional keys and joins the raster path.
// 0 when valid, 1 when not (with the messages of the failed checks).
int validate_section();

// Strips the double quotes of dir and file and joins them into path with one '/'; a relative
// dir is joined under the configuration folder. false, with path left empty, when the
// result does not fit.
bool join_section_path(SectionRecord* record);

// Finishes the state after the INI reader returned parseResult: validates the last section
// when the parse succeeded, appends it to SectionList when valid and releases it otherwise.
// Leaves no current section. 0, 1 for an invalid or missing section, or parseResult itself.
int post_process_ini_configuration(int parseResult);

// IMAGE (a path, at most once, quotes removed) and IMAGECRS (a text PROJ takes, at most
// once). false when key is neither; *result then is untouched.
bool process_image_key(SectionRecord* record, const char* key, const char* section, const char* value,
                       IniFormat format, int* result);
// imagePath from the raster's path and IMAGE (empty without IMAGE); false when too long.
bool join_image_path(SectionRecord* record);
