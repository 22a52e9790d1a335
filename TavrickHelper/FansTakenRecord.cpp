/*
 * Stores the ids of taken fans in a small file and turns that file back into ids at the next
 * start. The text from `read` goes through `fansToGiveBack`, where every doubt widens the answer
 * to all fans, while `save` keeps the file present only as long as it names one.
 */
#include "FansTakenRecord.h"

#include "Support/AtomicFile.h"
#include "Support/NumberParsing.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrick::FansTakenRecord {

std::string text(const std::set<std::int64_t>& fans) {
    std::string out;
    for (auto fan : fans) {
        if (!out.empty()) out += ',';
        out += std::to_string(fan);
    }
    return out;
}

std::optional<std::int64_t> parseNumber(std::string_view piece) { return parseDecimalInteger(piece); }

std::vector<std::int64_t> fansToGiveBack(const std::optional<std::string>& text, const std::vector<std::int64_t>& ids) {
    if (!text) return ids;
    std::vector<std::int64_t> out;
    std::string_view rest = *text;
    // With ids {0, 1} the text "1,x,7,1" gives {1}: x is no number, 7 is no current fan and the
    // second 1 is a repeat.
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        auto number = parseNumber(piece);
        if (!number || std::find(ids.begin(), ids.end(), *number) == ids.end()) continue;
        if (std::find(out.begin(), out.end(), *number) == out.end()) out.push_back(*number);
    }
    if (out.empty()) return ids;
    return out;
}

bool exists(const std::filesystem::path& path) {
    // The link itself is looked at, so even a dangling one counts as something there.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::optional<std::string> read(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer; the check below then
    // judges the very file that was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    char buffer[1024];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > maxBytes) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return out;
}

int save(const std::filesystem::path& path, const std::set<std::int64_t>& fans) {
    if (fans.empty()) {
        // A file already gone is the wanted result, not a failure.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
        return 0;
    }
    std::error_code error;
    const auto folder = path.parent_path();
    if (!std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder.parent_path(), error);
        // The last folder is made by `mkdir` so that it has mode 0700 from the start; one that
        // already exists keeps its own.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return writeFileAtomically(path, text(fans), 0600);
}

} // namespace tavrick::FansTakenRecord
