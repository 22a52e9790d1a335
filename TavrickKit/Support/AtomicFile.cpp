/*
 * Writes new contents to a temporary file and swaps it in by rename, with the steps in the order
 * write, sync, commit. All steps share `error_`, where the first errno sticks and blocks the later
 * ones, so callers may chain calls and look at `error()` once at the end. The destructor closes
 * what is still open and unlinks the temporary file unless the rename went through.
 */
#include "Support/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tavrick {

namespace {

// A bare file name has no parent path; "." keeps the temporary file in the same folder, as rename
// cannot cross file systems.
std::filesystem::path folderOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

} // namespace

AtomicFile::AtomicFile(std::filesystem::path target, mode_t mode) : target_(std::move(target)) {
    std::string pattern = (folderOf(target_) / ("." + target_.filename().string() + ".XXXXXX")).string();
    // mkostemp makes the file 0600; the mode is set before it is filled.
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    temporary_ = pattern;
    if (::fchmod(fd_, mode) != 0) fail(errno);
}

AtomicFile::AtomicFile(std::filesystem::path target, std::filesystem::path temporary, mode_t mode)
    : target_(std::move(target)), temporary_(std::move(temporary)) {
    // O_NOFOLLOW makes a symlink at the fixed name an error instead of truncating the file it
    // points to.
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd_ < 0) {
        error_ = errno;
        // Cleared so that the destructor does not unlink a file this object never opened.
        temporary_.clear();
    }
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

bool AtomicFile::fail(int error) {
    if (error_ == 0) error_ = error != 0 ? error : EIO;
    return false;
}

bool AtomicFile::write(std::string_view bytes) {
    if (error_ != 0 || fd_ < 0) return fail(EBADF);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return fail(EIO);
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool AtomicFile::sync() {
    if (synced_) return true;
    if (error_ != 0 || fd_ < 0) return fail(EBADF);
    if (::fsync(fd_) != 0) return fail(errno);
    // Given up before the close, so a failing close is not repeated on the same number by the
    // destructor.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail(errno);
    synced_ = true;
    return true;
}

bool AtomicFile::commit() {
    if (!sync()) return false;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(errno);
    committed_ = true;
    syncFolder(folderOf(target_));
    return true;
}

int writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    AtomicFile file(path, mode);
    file.write(bytes) && file.commit();
    return file.error();
}

void syncFolder(const std::filesystem::path& folder) {
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return;
    ::fsync(directory);
    ::close(directory);
}

} // namespace tavrick
