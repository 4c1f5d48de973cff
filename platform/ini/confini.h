// Our own INI reader, offering the part of libconfini's API that the configuration uses,
// under libconfini's names. Only one dialect is read: the format whose three bytes are
// 0x3D 0x00 0x00 ('=' as delimiter, every other field zero). Under it:
//   - key = value; names and values are trimmed (not the blanks a quote left open at the
//     end holds), whitespace runs outside quotes become one space, empty quote pairs vanish,
//     quotes and the escapes \\ \' \" stay in the text;
//   - [a.b] opens a section, [.c] a section below the previous one (a.b.c); disabled
//     sections nest among themselves in the same way, from the last active node on;
//   - a line starting with ';' or '#' is a comment, or a disabled entry when a single marker
//     is glued to a valid key or section; an unquoted marker after whitespace starts an
//     inline comment, dispatched as its own node after the node it trails (quotes and
//     backslashes followed for that as libconfini follows them, see findInlineComment);
//   - a line without '=' is an implicit key with an empty value;
//   - a backslash before a line break joins the next line (the break stays, as written, as
//     whitespace; in comments, also after a key, the next line must start with a marker,
//     which is dropped);
//   - a UTF-8 byte-order mark is skipped, NUL bytes are dropped, CR, LF, CR LF and LF CR
//     each end a line.
// Malformed lines become INI_UNKNOWN nodes, never errors. Single-threaded, like libconfini:
// the lowercase mode is a process-wide setting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/numbers.h"

// The 24-bit dialect description, field for field as libconfini lays it out.
struct IniFormat {
    unsigned char delimiter_symbol : 7;
    unsigned char case_sensitive : 1;
    unsigned char semicolon_marker : 2;
    unsigned char hash_marker : 2;
    unsigned char section_paths : 2;
    unsigned char multiline_nodes : 2;
    unsigned char no_single_quotes : 1;
    unsigned char no_double_quotes : 1;
    unsigned char no_spaces_in_names : 1;
    unsigned char implicit_is_not_empty : 1;
    unsigned char do_not_collapse_values : 1;
    unsigned char preserve_empty_quotes : 1;
    unsigned char disabled_after_space : 1;
    unsigned char disabled_can_be_implicit : 1;
};
static_assert(sizeof(IniFormat) == 3, "IniFormat must stay three bytes");

struct IniStatistics {
    const IniFormat format;
    const std::size_t bytes;   // bytes read from the stream
    const std::size_t members; // nodes that will be dispatched
};

// One node. The strings are NUL-terminated and live only until the handler returns; the
// handler may change data and value in place within d_len and v_len. None of them is null.
struct IniDispatch {
    const IniFormat format;
    std::uint_least8_t type;
    char* data;            // key name, section path, comment text or the raw unknown text
    char* value;           // key value; "" for every other node
    const char* append_to; // path of the section the node stands in; "" at the root
    std::size_t d_len;
    std::size_t v_len;
    std::size_t at_len;
    std::size_t dispatch_id; // 0, 1, 2... over dispatched nodes
};

typedef int (*IniStatsHandler)(IniStatistics* statistics, void* user_data);
typedef int (*IniDispHandler)(IniDispatch* dispatch, void* user_data);
typedef int (*IniStrHandler)(char* ini_string, std::size_t string_length, std::size_t string_num,
                             IniFormat format, void* user_data);

// Node types.
enum : std::uint_least8_t {
    INI_UNKNOWN = 0,
    INI_VALUE = 1, // never dispatched
    INI_KEY = 2,
    INI_SECTION = 3,
    INI_COMMENT = 4,
    INI_INLINE_COMMENT = 5,
    INI_DISABLED_KEY = 6,
    INI_DISABLED_SECTION = 7,
};
constexpr int INI_DISABLED_FLAG = 4;

// Delimiters.
enum : unsigned char {
    INI_ANY_SPACE = 0,
    INI_EQUALS = '=',
    INI_COLON = ':',
    INI_DOT = '.',
    INI_COMMA = ',',
};

// Results. CONFINI_EFORMAT is ours: libconfini reads every dialect, this reader only one.
enum ConfiniInterruptNo {
    CONFINI_SUCCESS = 0,
    CONFINI_IINTR = 1,   // the statistics handler returned non-zero
    CONFINI_FEINTR = 2,  // the node handler (or a member handler) returned non-zero
    CONFINI_ENOENT = 4,
    CONFINI_ENOMEM = 5,  // out of memory
    CONFINI_EIO = 6,     // read error
    CONFINI_EOOR = 7,
    CONFINI_EBADF = 8,   // no stream
    CONFINI_EFBIG = 9,   // the file does not fit in memory
    CONFINI_EROADDR = 10, // null string given to ini_array_split
    CONFINI_EFORMAT = 11, // a format other than the one this reader supports
};
constexpr int CONFINI_ERROR = 252; // mask: set in every real error, clear in interruptions

// The one dialect this reader accepts.
constexpr IniFormat INI_DEFAULT_FORMAT = {'=', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Reads the stream from its current position to its end into memory, parses it and calls
// f_init once with the statistics, then f_foreach for every node in file order. Any
// handler and user_data may be null. The stream is not closed. Returns CONFINI_SUCCESS, or
// CONFINI_IINTR / CONFINI_FEINTR when a handler returned non-zero (no node is dispatched
// after that), CONFINI_EBADF for a null stream, CONFINI_EIO on a read error,
// CONFINI_ENOMEM / CONFINI_EFBIG when memory runs out, CONFINI_EFORMAT for another format.
int load_ini_file(std::FILE* ini_file, IniFormat format, IniStatsHandler f_init,
                  IniDispHandler f_foreach, void* user_data);

// True when simple_string equals ini_string read as INI text: unescaped quotes are not
// compared, \\ \' \" count as the character escaped, whitespace runs outside quotes count
// as one space, and leading and trailing whitespace does not count. simple_string is taken
// literally. Case is ignored (ASCII only) unless format.case_sensitive. False for nulls.
bool ini_string_match_si(const char* simple_string, const char* ini_string, IniFormat format);

// Cuts ini_string in place at each delimiter outside quotes: the delimiter and the
// whitespace around each member become NUL bytes. f_foreach gets each member (still INI
// text, NUL-terminated), its length and its index from 0, in order; an empty member is
// passed with length 0, and an empty string is one empty member. Delimiter 0 means
// whitespace runs; a quote or backslash delimiter leaves the string whole. Returns
// CONFINI_SUCCESS, CONFINI_FEINTR as soon as f_foreach returns non-zero (no further member
// is visited), CONFINI_EROADDR for a null string.
int ini_array_split(char* ini_string, char delimiter, IniFormat format, IniStrHandler f_foreach,
                    void* user_data);

// The C library's atoi and atof, as libconfini offers them; the number is read with a point
// whatever locale the host has set.
inline int ini_get_int(const char* ini_string) { return std::atoi(ini_string); }
inline double ini_get_double(const char* ini_string) { return parseDouble(ini_string); }

// When on, the names of keys, sections and disabled entries reach the handler with ASCII
// letters in lower case (values and comments are untouched). Off at start.
extern bool INI_GLOBAL_LOWERCASE_MODE;
void ini_global_set_lowercase_mode(bool lowercase);
