/*
 * Turns JSON text, binary glTF files and Wavefront OBJ files into plain data, with false as the
 * sign of failure. JSON is parsed into a stream of events, and the Json tree is one consumer of
 * that stream, so a caller can take the events directly and build no tree. A binary glTF file is
 * brought into memory whole, cut into chunks by pointer, and its JSON chunk goes through the same
 * parser while those bytes are still held. OBJ text is instead streamed in blocks and handed on
 * line by line. The tree, glTF and OBJ readers clear their result first, so after a failure it
 * holds what was read up to that point.
 */
#include "host/model_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace modelfile {

namespace {

// ---- The JSON parser -------------------------------------------------------------------------

class Parser {
public:
    // Keeps pointers and copies nothing, so the text and the event receiver must outlive the
    // parser. The text needs no terminating zero, because reads are checked against end_.
    Parser(const char* begin, const char* end, JsonEvents* events, int maxDepth)
        : at_(begin), begin_(begin), end_(end), events_(events), maxDepth_(maxDepth)
    {
    }

    bool parse(std::string* error)
    {
        // value() sets error_ for a depth limit or a stop by the receiver. Plain syntax errors
        // leave it empty and get the general message here. at_ still stands where parsing gave up,
        // which gives the byte offset.
        if (!value(0)) {
            *error = error_.empty() ? "malformed JSON" : error_;
            *error += " at byte " + std::to_string(at_ - begin_);
            return false;
        }
        space();
        // One value is the whole document: "1 2" parses the 1, skips the blank and fails at byte
        // 2. The receiver has already seen the events of the first value by then.
        if (at_ != end_) {
            *error = "text after the JSON value at byte " + std::to_string(at_ - begin_);
            return false;
        }
        return true;
    }

private:
    void space()
    {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r'))
            ++at_;
    }

    bool literal(const char* word)
    {
        const std::size_t n = std::strlen(word);
        // The length is compared first so that memcmp cannot run past end_. A mismatch leaves at_
        // alone, which lets value() try one word after another at the same place.
        if (static_cast<std::size_t>(end_ - at_) < n || std::memcmp(at_, word, n) != 0)
            return false;
        at_ += n;
        return true;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads exactly four hex digits, most significant first: "00e9" gives 0xE9. at_ moves past
    // them on success and stays before them on failure.
    bool hex4(unsigned* out)
    {
        if (end_ - at_ < 4)
            return false;
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(at_[i]);
            if (d < 0)
                return false;
            v = v * 16 + static_cast<unsigned>(d);
        }
        at_ += 4;
        *out = v;
        return true;
    }

    // Encodes one code point in one to four bytes. The lead byte carries the top bits and each
    // later byte six more: 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
    static void appendUtf8(std::string* out, unsigned cp)
    {
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // The string at at_; a view into the text when it has no escapes, else into scratch_.
    bool string(std::string_view* out)
    {
        if (at_ >= end_ || *at_ != '"')
            return false;
        const char* start = ++at_;
        while (at_ < end_ && *at_ != '"' && *at_ != '\\') {
            // Raw control characters must be escaped in JSON. The cast matters where char is
            // signed: without it, bytes from 0x80 up, as in UTF-8 text, would be negative and be
            // refused too.
            if (static_cast<unsigned char>(*at_) < 0x20)
                return false;
            ++at_;
        }
        if (at_ < end_ && *at_ == '"') {
            *out = std::string_view(start, static_cast<std::size_t>(at_ - start));
            ++at_;
            return true;
        }
        // The loop above stopped at a backslash or at the end of the text. What it passed is
        // copied, and the rest is decoded behind it. scratch_ is reused by the next escaped
        // string, so a receiver must copy a view it wants to keep.
        scratch_.assign(start, at_);
        while (at_ < end_ && *at_ != '"') {
            const char c = *at_++;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                scratch_.push_back(c);
                continue;
            }
            if (at_ >= end_)
                return false;
            const char e = *at_++;
            switch (e) {
            case '"': scratch_.push_back('"'); break;
            case '\\': scratch_.push_back('\\'); break;
            case '/': scratch_.push_back('/'); break;
            case 'b': scratch_.push_back('\b'); break;
            case 'f': scratch_.push_back('\f'); break;
            case 'n': scratch_.push_back('\n'); break;
            case 'r': scratch_.push_back('\r'); break;
            case 't': scratch_.push_back('\t'); break;
            case 'u': {
                unsigned cp;
                if (!hex4(&cp))
                    return false;
                // Code points above 0xFFFF come as two escapes, a high and a low surrogate. The
                // six bytes are the whole second escape, so at_[0] and at_[1] are readable once
                // the length test has passed.
                if (cp >= 0xD800 && cp < 0xDC00 && end_ - at_ >= 6 && at_[0] == '\\' && at_[1] == 'u') {
                    at_ += 2;
                    unsigned low;
                    if (!hex4(&low) || low < 0xDC00 || low >= 0xE000)
                        return false;
                    // Each surrogate carries ten bits. For D83D and DE00 this is 0x10000 + (0x3D
                    // << 10) + 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(&scratch_, cp);
                break;
            }
            default: return false;
            }
        }
        // Leaving the loop at the end of the text means the closing quote never came.
        if (at_ >= end_)
            return false;
        ++at_;
        *out = scratch_;
        return true;
    }

    // Marks a failure the receiver asked for by returning false. It returns false itself, so
    // "event || stop()" yields true when the receiver agrees and false with the message set when
    // it does not.
    bool stop()
    {
        error_ = "stopped";
        return false;
    }

    // Parses one value by recursion and sends its events in text order. Each container raises
    // depth by one, so the limit also bounds the use of the call stack.
    bool value(int depth)
    {
        // The outermost value has depth 0 and the limit itself is allowed: with a limit of 1, [1]
        // passes and [[1]] fails at the inner number.
        if (depth > maxDepth_) {
            error_ = "JSON nested too deeply";
            return false;
        }
        space();
        if (at_ >= end_)
            return false;
        const char c = *at_;
        if (c == '{') {
            ++at_;
            if (!events_->beginObject())
                return stop();
            space();
            // The empty object is handled apart, so that the loop below can demand a name each
            // time round. A comma before the closing brace therefore fails, as string() finds no
            // quote.
            if (at_ < end_ && *at_ == '}') {
                ++at_;
                return events_->endObject() || stop();
            }
            for (;;) {
                space();
                std::string_view name;
                if (!string(&name))
                    return false;
                // The name must be delivered before its value is parsed, because the view may
                // point into scratch_, which a string inside the value can overwrite.
                if (!events_->key(name))
                    return stop();
                space();
                if (at_ >= end_ || *at_ != ':')
                    return false;
                ++at_;
                if (!value(depth + 1))
                    return false;
                space();
                if (at_ < end_ && *at_ == ',') {
                    ++at_;
                    continue;
                }
                if (at_ < end_ && *at_ == '}') {
                    ++at_;
                    return events_->endObject() || stop();
                }
                return false;
            }
        }
        if (c == '[') {
            ++at_;
            if (!events_->beginArray())
                return stop();
            space();
            // As with objects, the empty case stands apart. After a comma the loop requires
            // another value, so "[1,]" fails when value() meets the bracket.
            if (at_ < end_ && *at_ == ']') {
                ++at_;
                return events_->endArray() || stop();
            }
            for (;;) {
                if (!value(depth + 1))
                    return false;
                space();
                if (at_ < end_ && *at_ == ',') {
                    ++at_;
                    continue;
                }
                if (at_ < end_ && *at_ == ']') {
                    ++at_;
                    return events_->endArray() || stop();
                }
                return false;
            }
        }
        if (c == '"') {
            std::string_view text;
            if (!string(&text))
                return false;
            return events_->string(text) || stop();
        }
        if (literal("true"))
            return events_->boolean(true) || stop();
        if (literal("false"))
            return events_->boolean(false) || stop();
        if (literal("null"))
            return events_->null() || stop();
        double number = 0;
        // from_chars ignores the locale and needs no terminating zero, unlike strtod. A number out
        // of the range of double, such as 1e999, comes back as an error and fails the parse.
        const auto result = std::from_chars(at_, end_, number);
        if (result.ec != std::errc() || result.ptr == at_)
            return false;
        at_ = result.ptr;
        return events_->number(number) || stop();
    }

    const char* at_;
    const char* begin_;
    const char* end_;
    JsonEvents* events_;
    int maxDepth_;
    // Holds the decoded form of the latest string that had escapes.
    std::string scratch_;
    std::string error_;
};

// Builds a Json tree from the events.
class TreeBuilder : public JsonEvents {
public:
    // The root must be freshly cleared by the caller, since place() hands it out as it is.
    explicit TreeBuilder(Json* root) : root_(root) {}

    bool beginObject() override { return open(Json::Object); }
    bool beginArray() override { return open(Json::Array); }
    bool endObject() override { return close(); }
    bool endArray() override { return close(); }
    bool key(std::string_view name) override
    {
        // One key is enough even for nested objects: place() uses it up for the member before the
        // parser can report a key from inside that member's value.
        key_.assign(name);
        return true;
    }
    bool string(std::string_view text) override
    {
        Json* v = place();
        v->type = Json::String;
        v->text.assign(text);
        return true;
    }
    bool number(double value) override
    {
        Json* v = place();
        v->type = Json::Number;
        v->number = value;
        return true;
    }
    bool boolean(bool value) override
    {
        Json* v = place();
        v->type = Json::Bool;
        v->boolean = value;
        return true;
    }
    bool null() override
    {
        // A fresh Json stands for null, so making the place is all that is needed.
        place();
        return true;
    }

private:
    // Where the next value goes: the root, the next item of an array, the member of the key.
    Json* place()
    {
        // The stack is empty only before the outermost value is opened or set, and the parser
        // delivers just one such value.
        if (stack_.empty())
            return root_;
        Json* parent = stack_.back();
        if (parent->type == Json::Array) {
            parent->items.emplace_back();
            return &parent->items.back();
        }
        // A repeated name finds the earlier member, and the reset drops its old content, so the
        // last one wins: {"a":[1],"a":2} ends with a as 2.
        Json& member = parent->fields[key_];
        member = Json();
        return &member;
    }

    bool open(Json::Type type)
    {
        Json* v = place();
        v->type = type;
        stack_.push_back(v);
        return true;
    }

    bool close()
    {
        stack_.pop_back();
        return true;
    }

    Json* root_;
    // The containers still open, outermost first. An array gets new items only while it is on top,
    // when none of its items is on the stack, so growing it cannot leave a stale pointer here.
    std::vector<Json*> stack_;
    std::string key_;
};

// One shared constant for every failed lookup. As lookups return a reference to it, chains such as
// a["x"][3] need no test at each step: a missing x gives null, and indexing that gives null again.
const Json& nullJson()
{
    static const Json value;
    return value;
}

// Reads four bytes as little-endian, whatever the host's byte order or the pointer's alignment: 14
// 00 00 00 gives 20. Widening before the shift keeps a high top byte from shifting into the sign
// of an int.
std::uint32_t u32(const unsigned char* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

} // namespace

bool parseJson(const char* begin, const char* end, JsonEvents* events, std::string* error, int maxDepth)
{
    return Parser(begin, end, events, maxDepth).parse(error);
}

bool parseJson(const std::string& text, Json* out)
{
    *out = Json();
    // The message is dropped in this form, so the caller learns only whether the text parsed. A
    // failure partway leaves the part of the tree built so far in out.
    TreeBuilder builder(out);
    std::string error;
    return parseJson(text.data(), text.data() + text.size(), &builder, &error);
}

const Json& Json::operator[](const std::string& name) const
{
    if (type != Object)
        return nullJson();
    auto it = fields.find(name);
    return it == fields.end() ? nullJson() : it->second;
}

const Json& Json::operator[](std::size_t index) const
{
    return type == Array && index < items.size() ? items[index] : nullJson();
}

// ---- Files ---------------------------------------------------------------------------------

FileBytes::~FileBytes()
{
    if (mapped_)
        ::munmap(mapped_, size_);
}

bool FileBytes::open(const std::string& path, std::string* error)
{
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer yet.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    struct stat info;
    // Opening a folder read-only succeeds on POSIX systems, so it has to be turned away here.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        *error = S_ISDIR(info.st_mode) ? "a folder, not a file" : std::string("cannot read the file: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // mmap refuses a length of zero, and some special files report size 0 though they have
    // content, as those under /proc do. Both take the reading path below.
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        void* p = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            ::close(fd);
            // The mapping outlives the descriptor, so closing it first is fine. Setting mapped_ is
            // what makes the destructor unmap. In the reading path it is not set, and read_ owns
            // the bytes.
            mapped_ = p;
            data_ = static_cast<const unsigned char*>(p);
            size_ = static_cast<std::size_t>(info.st_size);
            return true;
        }
    }
    // Not mappable (a pipe, an empty file, a special file): read it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    unsigned char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal can interrupt a read before any data has come, which is no failure, so the call
        // is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = std::string("cannot read the file: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        read_.insert(read_.end(), chunk, chunk + n);
    }
    ::close(fd);
    // Taken after the last insert, because growing read_ can move its bytes.
    data_ = read_.data();
    size_ = read_.size();
    return true;
}

// ---- Binary glTF ---------------------------------------------------------------------------

bool splitGlb(const unsigned char* bytes, std::size_t size, GlbChunks* chunks, std::string* error)
{
    *chunks = GlbChunks();
    // 20 bytes are the file header of 12 and the first chunk's length and tag of 8. With this test
    // passed, all the fixed offsets below are in bounds.
    if (size < 20 || std::memcmp(bytes, "glTF", 4) != 0) {
        *error = "not a binary glTF file";
        return false;
    }
    chunks->version = u32(bytes + 4);
    chunks->declaredLength = u32(bytes + 8);
    const std::uint32_t jsonLength = u32(bytes + 12);
    if (chunks->version != 2) {
        *error = "not a binary glTF 2.0 file";
        return false;
    }
    if (std::memcmp(bytes + 16, "JSON", 4) != 0 || jsonLength > chunks->declaredLength) {
        *error = "broken JSON chunk";
        return false;
    }
    // The sum is done in size_t so that a length near the 32-bit limit does not wrap around where
    // size_t is 64 bits wide.
    if (std::size_t{20} + jsonLength > size) {
        *error = "file ends inside the JSON chunk";
        return false;
    }
    chunks->json = reinterpret_cast<const char*>(bytes + 20);
    chunks->jsonLength = jsonLength;
    // The second chunk starts right behind the JSON. With a JSON length of 100, its length is at
    // byte 120, its tag at 124 and its data from 128.
    const std::size_t at = std::size_t{20} + jsonLength;
    // The BIN chunk is optional: with fewer than 8 bytes left the split still succeeds, and bin
    // stays as the reset left it.
    if (at + 8 <= size) {
        const std::uint32_t binLength = u32(bytes + at);
        if (std::memcmp(bytes + at + 4, "BIN\0", 4) != 0 || at + 8 + binLength > size) {
            *error = "broken BIN chunk";
            return false;
        }
        // The chunks point into the caller's bytes and own nothing, so they are valid only as long
        // as those bytes are.
        chunks->bin = bytes + at + 8;
        chunks->binLength = binLength;
    }
    return true;
}

bool readGlb(const std::string& path, GlbFile* out, std::string* error)
{
    *out = GlbFile();
    // The bytes live until this function returns. Whatever is to survive must be copied into out,
    // which is why the BIN chunk is assigned at the end.
    FileBytes file;
    if (!file.open(path, error))
        return false;
    out->fileLength = file.size();
    GlbChunks chunks;
    if (!splitGlb(file.data(), file.size(), &chunks, error))
        return false;
    out->version = chunks.version;
    out->declaredLength = chunks.declaredLength;
    TreeBuilder builder(&out->json);
    if (!parseJson(chunks.json, chunks.json + chunks.jsonLength, &builder, error)) {
        *error = "JSON chunk does not parse: " + *error;
        return false;
    }
    if (chunks.bin)
        out->bin.assign(chunks.bin, chunks.bin + chunks.binLength);
    return true;
}

// ---- Wavefront OBJ -------------------------------------------------------------------------

bool forEachLine(const std::string& path, const std::function<bool(std::string_view)>& line, std::string* error)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        *error = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(in, std::fclose);
    // The block is 1 MiB and on the heap, too large to put on the stack with confidence.
    std::vector<char> block(std::size_t{1} << 20);
    std::string pending; // a line that runs past the end of a block
    bool going = true;
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), in);
        if (n == 0)
            break;
        std::size_t start = 0;
        for (std::size_t i = 0; i < n && going; ++i) {
            if (block[i] != '\n')
                continue;
            std::string_view text(block.data() + start, i - start);
            // The line began in an earlier block. With "v 1 2" left over and " 3" found now, the
            // two are joined, and the view moves to pending to cover "v 1 2 3".
            if (!pending.empty()) {
                pending.append(text);
                text = pending;
            }
            if (!text.empty() && text.back() == '\r')
                text.remove_suffix(1);
            going = line(text);
            // Cleared after the call, since the view may point into pending. The receiver must
            // therefore copy what it keeps.
            pending.clear();
            start = i + 1;
        }
        // A stop by the receiver counts as success here. A caller for whom stopping means failure
        // has to record that itself, as readObj does.
        if (!going)
            return true;
        pending.append(block.data() + start, n - start);
    }
    // fread returns 0 both at the end of the file and on an error, and ferror tells them apart.
    if (std::ferror(in)) {
        *error = std::string("cannot read the file: ") + std::strerror(errno);
        return false;
    }
    // The last line may lack its newline. A file that does end in one leaves pending empty, so no
    // extra empty line is reported. The receiver's answer is not needed, as nothing follows.
    if (!pending.empty()) {
        std::string_view text = pending;
        if (text.back() == '\r')
            text.remove_suffix(1);
        line(text);
    }
    return true;
}

// Counts words by their first characters and does not look inside them: "1/1/1 2/2/2  3//3" gives
// 3, however many blanks lie between.
std::int64_t faceCorners(std::string_view rest)
{
    std::int64_t corners = 0;
    bool inWord = false;
    for (char c : rest) {
        const bool blank = c == ' ' || c == '\t' || c == '\r';
        if (!blank && !inWord)
            ++corners;
        inWord = !blank;
    }
    return corners;
}

bool readObj(const std::string& path, ObjFile* out, std::string* error)
{
    *out = ObjFile();
    // Needed beside the return value of forEachLine, which is true when a line stops it and does
    // not reflect a refusal of an unterminated last line.
    bool good = true;
    auto take = [&](std::string_view line) {
        if (line.substr(0, 2) == "# ") {
            out->comments.emplace_back(line.substr(2));
        } else if (line.substr(0, 2) == "g ") {
            // The three group lists grow together, so one index fits them all. Vertices and faces
            // before the first group are stored but counted in none.
            out->groups.emplace_back(line.substr(2));
            out->facesPerGroup.push_back(0);
            out->verticesPerGroup.push_back(0);
        } else if (line.substr(0, 2) == "v " || line.substr(0, 3) == "vn ") {
            const bool normal = line[1] == 'n';
            const char* p = line.data() + (normal ? 3 : 2);
            const char* end = line.data() + line.size();
            // Coordinates are stored flat, three per line, so vertex i starts at 3 * i. from_chars
            // does not skip blanks, hence the loop. Text after the third number is not looked at.
            for (int k = 0; k < 3; ++k) {
                while (p < end && *p == ' ')
                    ++p;
                double v;
                const auto r = std::from_chars(p, end, v);
                if (r.ec != std::errc()) {
                    *error = "bad " + std::string(normal ? "vn" : "v") + " line: " + std::string(line);
                    return good = false;
                }
                (normal ? out->normals : out->vertices).push_back(v);
                p = r.ptr;
            }
            if (!normal && !out->verticesPerGroup.empty())
                ++out->verticesPerGroup.back();
        } else if (line.substr(0, 2) == "f ") {
            // Corners as v, v/vt, v//vn or v/vt/vn.
            std::vector<std::int64_t> face, normals;
            const char* p = line.data() + 2;
            const char* end = line.data() + line.size();
            for (;;) {
                while (p < end && *p == ' ')
                    ++p;
                std::int64_t index;
                auto r = std::from_chars(p, end, index);
                // The end of the line, or anything that is not a number, ends the face.
                if (r.ec != std::errc())
                    break;
                // 0 stands for a corner without a normal, and a failed from_chars leaves it
                // unchanged. In "7//9" no texture number is read, p stays on the second slash, and
                // 9 becomes the normal. "7/8" leaves 0.
                std::int64_t normal = 0;
                p = r.ptr;
                if (p < end && *p == '/') {
                    ++p;
                    std::int64_t texture;
                    r = std::from_chars(p, end, texture);
                    if (r.ec == std::errc())
                        p = r.ptr;
                    if (p < end && *p == '/') {
                        r = std::from_chars(p + 1, end, normal);
                        p = r.ec == std::errc() ? r.ptr : p + 1;
                    }
                }
                // Both lists get one entry per corner, so they stay in step. Indices are kept as
                // written, neither shifted to start at 0 nor checked against the vertices.
                face.push_back(index);
                normals.push_back(normal);
            }
            out->faces.push_back(std::move(face));
            out->faceNormals.push_back(std::move(normals));
            if (!out->facesPerGroup.empty())
                ++out->facesPerGroup.back();
        } else if (line.substr(0, 2) == "s " || line.empty()) {
            // smoothing groups carry nothing a reader here looks at
        } else {
            *error = "unexpected line: " + std::string(line);
            return good = false;
        }
        return true;
    };
    // The order matters: good has its final value only once forEachLine has run.
    return forEachLine(path, take, error) && good;
}

} // namespace modelfile
