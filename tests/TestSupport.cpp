/*
 * Supplies tests with scratch folders, fixture paths, file contents and fixed moments. A TempDir
 * owns one folder on disk from constructor to destructor, and its write and mkdir calls resolve
 * their paths through one helper that keeps a leading slash from escaping it. The two date
 * builders take the same calendar fields but read them in different zones.
 */
#include "TestSupport.h"

#include "Support/Date.h"

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <memory>
#include <stdexcept>

namespace tavrick::test {

namespace fs = std::filesystem;

fs::path fixturePath(std::string_view relative) {
    fs::path base(TAVRICK_FIXTURES);
    std::string rel(relative);
    while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
    // Joining an empty path would add a trailing separator, so the base is returned as it is.
    return rel.empty() ? base : base / rel;
}

TempDir::TempDir() {
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string.
    std::string pattern = (fs::temp_directory_path() / "tavrick-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

static fs::path below(const fs::path& base, std::string_view relative) {
    std::string rel(relative);
    while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
    // An absolute right side would replace the base: "/proc/stat" has to become "proc/stat" first.
    return base / rel;
}

fs::path TempDir::write(std::string_view relative, std::string_view content) const {
    fs::path target = below(path_, relative);
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return target;
}

fs::path TempDir::mkdir(std::string_view relative) const {
    fs::path target = below(path_, relative);
    fs::create_directories(target);
    return target;
}

fs::path TempDir::mkdirPrivate(std::string_view relative) const {
    fs::path target = mkdir(relative);
    // Replaces whatever mode the umask left; parent folders made on the way keep theirs.
    fs::permissions(target, fs::perms::owner_all, fs::perm_options::replace);
    return target;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

Date utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    // tm counts years from 1900 and months from 0: March 2024 is 124 and 2.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return Date::fromUnix(static_cast<double>(::timegm(&fields)));
}

Date local(int year, int month, int day, int hour, int minute, int second) {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the time zone and deletes it.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icu::TimeZone::createDefault(), status));
    // A new calendar holds the current time; without clearing, its milliseconds would survive the
    // set below.
    calendar->clear();
    calendar->set(year, month - 1, day, hour, minute, second);
    return Date::fromUnix(calendar->getTime(status) / 1000.0);
}

} // namespace tavrick::test
