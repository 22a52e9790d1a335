/*
 * Reads a file's text from its start into a reused buffer, keeping the descriptor open between
 * reads when the file lies on proc or sysfs. The first successful open settles whether to keep it
 * and how the end of the text is recognised. Later reads use the kept descriptor and fall back to
 * the path when it fails in a way the failure policy lets through. Files elsewhere are opened and
 * closed on every read. The returned view points into the buffer, so the next read overwrites it.
 */
#include "Support/KeptFile.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace tavrick {

namespace {

int openForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); }

// The file systems whose files make their text afresh on a read from the
// start.
enum class Source { ordinary, proc, sys };

Source sourceOf(int fd) {
    // A failed query counts as ordinary, which means reopening each time and reading until an
    // empty read.
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) return Source::ordinary;
    if (info.f_type == PROC_SUPER_MAGIC) return Source::proc;
    if (info.f_type == SYSFS_MAGIC) return Source::sys;
    return Source::ordinary;
}

} // namespace

std::optional<std::string_view> readFromStart(int fd, std::string& buffer, std::size_t limit, TextEnd end) {
    if (buffer.size() < 4096) buffer.resize(4096);
    std::size_t used = 0;
    while (used < limit) {
        // Doubles up to the limit: with a limit of 10000 the buffer goes 4096, 8192, 10000. Room
        // therefore stays above zero, and a read of 0 bytes can only mean the end.
        if (used == buffer.size()) buffer.resize(std::min(buffer.size() * 2, std::max(limit, buffer.size())));
        const std::size_t room = std::min(buffer.size(), limit) - used;
        const ssize_t n = ::pread(fd, buffer.data() + used, room, static_cast<off_t>(used));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        // Saves the extra call that would return 0.
        if (end == TextEnd::shortRead && static_cast<std::size_t>(n) < room) break;
    }
    return std::string_view(buffer.data(), used);
}

KeptFile::KeptFile(const FileSystemRoot& root, std::string_view absolute, OnFailure onFailure)
    : path_(root.path(absolute).string()), onFailure_(onFailure) {}

KeptFile::KeptFile(KeptFile&& other) noexcept
    : path_(std::move(other.path_)),
      onFailure_(other.onFailure_),
      fd_(std::exchange(other.fd_, -1)),
      keepable_(other.keepable_),
      end_(other.end_),
      buffer_(std::move(other.buffer_)) {}

KeptFile& KeptFile::operator=(KeptFile&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        onFailure_ = other.onFailure_;
        fd_ = std::exchange(other.fd_, -1);
        keepable_ = other.keepable_;
        end_ = other.end_;
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

KeptFile::~KeptFile() { close(); }

void KeptFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<std::string_view> KeptFile::read(std::size_t limit) {
    if (path_.empty()) return std::nullopt;
    if (fd_ >= 0) {
        if (auto text = readFromStart(fd_, buffer_, limit, end_)) return text;
        // Under this policy only ENODEV leads to a reopen; other errors are returned and the
        // descriptor stays open.
        if (onFailure_ == OnFailure::reopenWhenGone && errno != ENODEV) return std::nullopt;
        // The descriptor no longer answers: try the path afresh.
        close();
    }
    const int fd = openForReading(path_);
    if (fd < 0) return std::nullopt;
    // Tests whether the answer is known yet, not whether it is yes.
    if (!keepable_) {
        const Source source = sourceOf(fd);
        keepable_ = source != Source::ordinary;
        end_ = source == Source::sys ? TextEnd::shortRead : TextEnd::emptyRead;
    }
    auto text = readFromStart(fd, buffer_, limit, end_);
    const bool answered = text || (onFailure_ == OnFailure::reopenWhenGone && errno != ENODEV);
    if (answered && *keepable_) {
        fd_ = fd;
    } else {
        // Closing may overwrite errno, and the caller should see the read's error.
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return text;
}

std::optional<std::string> KeptFile::readText(std::size_t limit) {
    auto text = read(limit);
    if (!text) return std::nullopt;
    return std::string(*text);
}

} // namespace tavrick
