#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrick::test {

// The folder of the checked-in fixtures (tests/fixtures).
std::filesystem::path fixturePath(std::string_view relative = {});

// A fresh temporary folder, removed with everything in it when destroyed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes a file below the folder, making the folders on the way.
    // `relative` may start with "/" (it is still taken below the folder), so a
    // fake machine tree reads naturally: dir.write("/proc/loadavg", "...").
    std::filesystem::path write(std::string_view relative, std::string_view content) const;
    std::filesystem::path mkdir(std::string_view relative) const;

private:
    std::filesystem::path path_;
};

// Reads a whole file as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

} // namespace tavrick::test
