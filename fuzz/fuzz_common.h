// Shared by the fuzz targets: a private temporary folder per process, stdout silenced, and
// the fuzzer's bytes written to a file there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace fuzzsupport {

// Log lines go to stdout whatever the debug flag in some layers; they only slow the search.
inline void silenceStdout()
{
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
}

// The folder is made once and removed at exit, with the files the targets named in it.
class TempFolder {
public:
    static TempFolder& get()
    {
        static TempFolder folder;
        return folder;
    }
    const std::string& path() const { return path_; }
    std::string file(const char* name) const { return path_ + "/" + name; }

private:
    TempFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vendral-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()))
            path_ = pattern;
        else
            std::abort();
    }
    ~TempFolder()
    {
        std::string command = "rm -rf '" + path_ + "'";
        if (std::system(command.c_str()) != 0) {
        }
    }
    std::string path_;
};

inline bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

} // namespace fuzzsupport
