// Test support: a private temporary folder and whole-file reads and writes.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the test temporary folder, removed with everything in it at the end
// (also folders a test made read-only).
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "vendral");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string at(const std::string& name) const { return path_ + "/" + name; }
    // Writes bytes into name (relative to the folder; its folders must exist); the full path.
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

// The whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
// false (and a test failure) when the file cannot be written whole.
bool writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
// Names in the folder, without "." and "..", sorted.
std::vector<std::string> listFolder(const std::string& path);

} // namespace testsupport
