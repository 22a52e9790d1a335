/*
 * Maps machine paths under a chosen root and reads what is there. Every access goes through
 * path(), and the number readers build on readLine(), which builds on readText(). Failures come
 * back as empty results or false rather than as file system exceptions.
 */
#include "Support/FileSystemRoot.h"

#include "Support/NumberParsing.h"

#include "Support/Text.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace tavrick {

namespace fs = std::filesystem;

FileSystemRoot::FileSystemRoot(fs::path root) : root_(std::move(root)) {
    if (root_.empty()) root_ = "/";
}

FileSystemRoot FileSystemRoot::fromEnvironment() {
    const char* value = std::getenv("TAVRICK_ROOT");
    if (value && *value) return FileSystemRoot(fs::path(value));
    return FileSystemRoot();
}

fs::path FileSystemRoot::path(std::string_view absolute) const {
    if (isSystemRoot()) return fs::path(absolute);
    // Appending an absolute path with / would discard the root, so the leading slashes go first:
    // with root /fixture, "/proc/stat" becomes /fixture/proc/stat.
    std::string_view rel = absolute;
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    return root_ / fs::path(rel);
}

std::optional<std::string> FileSystemRoot::readText(std::string_view absolute, std::size_t limit) const {
    // /proc and /sys files report a size of 0 or 4096 whatever they hold, so
    // read until the end rather than trusting the size.
    int fd = ::open(path(absolute).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buffer[8192];
    bool failed = false;
    while (out.size() < limit) {
        // Asks for no more than what is left of the limit, so the result never exceeds it; a
        // longer file is cut without notice.
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
        if (n < 0) {
            // A signal interrupted the read before any data arrived, so it is simply tried again.
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // A read error discards what was already gathered, so callers never take a partial file for a
    // whole one.
    if (failed) return std::nullopt;
    return out;
}

std::optional<std::string> FileSystemRoot::readLine(std::string_view absolute) const {
    auto text = readText(absolute, 64 * 1024);
    if (!text) return std::nullopt;
    std::string_view view(*text);
    // Text without a newline counts as one line, and an empty file gives an empty string, not
    // nothing.
    if (auto nl = view.find('\n'); nl != std::string_view::npos) view = view.substr(0, nl);
    return std::string(trimmed(view));
}

std::optional<std::int64_t> FileSystemRoot::readInt(std::string_view absolute) const {
    auto line = readLine(absolute);
    if (!line) return std::nullopt;
    return parseWholeNumber<std::int64_t>(*line);
}

std::optional<std::uint64_t> FileSystemRoot::readUInt(std::string_view absolute) const {
    auto line = readLine(absolute);
    if (!line) return std::nullopt;
    return parseWholeNumber<std::uint64_t>(*line);
}

bool FileSystemRoot::exists(std::string_view absolute) const {
    std::error_code ec;
    // An error while checking also counts as absent, as does a link whose target is missing.
    return fs::exists(path(absolute), ec);
}

std::vector<std::string> FileSystemRoot::list(std::string_view absolute) const {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(path(absolute), ec);
    if (ec) return names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An error midway ends the listing but keeps the names found so far.
        if (ec) break;
        names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified, so sorting makes results repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> FileSystemRoot::readLink(std::string_view absolute) const {
    std::error_code ec;
    // An absolute target is not moved under the root; pass it through path() before opening it.
    fs::path target = fs::read_symlink(path(absolute), ec);
    if (ec) return std::nullopt;
    return target.string();
}

} // namespace tavrick
