#pragma once

#include "Support/FileSystemRoot.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrick {

// How the text of a kernel file read from its start shows its end.
enum class TextEnd {
    // The whole text comes to one read with room for it (a process's own
    // proc file, a sys file's value): a read that fills less than it was
    // given is the end, and asking again would cost a system call.
    shortRead,
    // The text comes a piece at a time (a proc file of many records hands
    // them over a page per read): only a read that gives nothing ends it.
    emptyRead,
};

// The text of an open descriptor from offset 0, read with pread into
// `buffer`, cut at `limit` bytes; nothing (errno set) when a read fails.
// The buffer keeps the size the text last needed, so a file read again
// and again is read without growing it. The view lives as long as the
// buffer is left alone.
std::optional<std::string_view> readFromStart(int fd, std::string& buffer, std::size_t limit, TextEnd end);

// A machine file read again on every sample. On the kernel's proc and sys
// file systems a file makes its text afresh on each read from its start,
// so the descriptor is opened once and read with pread at offset 0: a
// sample then costs one or two reads instead of a path walk, an open, the
// reads and a close. Any other file (a recorded machine tree, whose files
// are replaced between reads) is opened again for every read, so a
// replacement is always seen.
//
// A kept descriptor that stops answering (a device went away, and may have
// come back under the same name) is closed and the file opened once more
// before the read fails. Used from one thread at a time.
class KeptFile {
public:
    // What a failed read of the kept descriptor leads to.
    enum class OnFailure {
        // The file is opened once more and read again.
        reopen,
        // Only a file that is gone (its device removed: ENODEV) is opened
        // once more. Any other failure is the reading's own (a sensor not
        // ready, a bus that timed out) and is the answer, as it would be
        // from a file opened for this read alone; the descriptor is kept
        // for the next read, so a failing sensor is asked once per read.
        reopenWhenGone,
    };

    KeptFile() = default;
    KeptFile(const FileSystemRoot& root, std::string_view absolute, OnFailure onFailure = OnFailure::reopen);
    KeptFile(KeptFile&& other) noexcept;
    KeptFile& operator=(KeptFile&& other) noexcept;
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;
    ~KeptFile();

    // The whole text, cut at `limit` bytes, or nothing when the file cannot
    // be read. The view stays valid until the next read or the end of this
    // object.
    std::optional<std::string_view> read(std::size_t limit = 4u << 20);
    // The same as a string of its own.
    std::optional<std::string> readText(std::size_t limit = 4u << 20);

    const std::string& path() const { return path_; }
    // The descriptor held between reads; -1 when none is (never opened
    // yet, not a file system that makes text afresh, or closed after a
    // failure).
    int descriptor() const { return fd_; }

private:
    void close();

    std::string path_;
    OnFailure onFailure_ = OnFailure::reopen;
    int fd_ = -1;
    // Decided at the first open: whether the file system makes the text
    // afresh on every read from the start.
    std::optional<bool> keepable_;
    // How the end of the text shows: a sys file's one value comes whole.
    TextEnd end_ = TextEnd::emptyRead;
    std::string buffer_;
};

} // namespace tavrick
