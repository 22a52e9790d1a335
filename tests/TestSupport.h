#pragma once

#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

namespace tavrick {
// Declared only: the headers of the tests' Qt objects include this one, and
// the meta-object compiler cannot read what the date header includes.
struct Date;
} // namespace tavrick

namespace tavrick::test {

// What a reading holds when its source gave no number, or an absurd one.
inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();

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
    // A folder below it that only the user may enter (mode 0700), as a
    // runtime folder is.
    std::filesystem::path mkdirPrivate(std::string_view relative) const;

private:
    std::filesystem::path path_;
};

// A moment of UTC's calendar.
Date utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// A moment of the default time zone's wall clock (month 1 is January).
Date local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Reads a whole file as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

} // namespace tavrick::test
