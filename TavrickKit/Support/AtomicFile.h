#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace tavrick {

// Replaces one file so that a reader sees either the whole old file or the
// whole new one, also across a power loss: the bytes go to a temporary file
// in the same folder, which is synced, renamed over the target, and then the
// folder is synced so that the rename itself lasts.
//
// Each step is a call of its own so that a caller can note its progress or
// check the written file before it replaces anything. Failures carry the
// errno of the step that failed (`error()`); after one, every later step
// fails too. The temporary file is removed unless `commit` renamed it.
class AtomicFile {
public:
    // Creates the temporary file beside `target` with a unique name
    // (".<name>.XXXXXX") and the given mode. The folder must exist.
    explicit AtomicFile(std::filesystem::path target, mode_t mode = 0600);
    // Creates the temporary file under a fixed name, truncating what an
    // earlier, interrupted attempt left there: for a folder whose owner
    // holds a lock and cleans up its own leftovers by name.
    AtomicFile(std::filesystem::path target, std::filesystem::path temporary, mode_t mode);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // 0 while every step succeeded, else the errno of the first that failed.
    int error() const { return error_; }
    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporaryPath() const { return temporary_; }
    // The open temporary file, for a writer that fills it itself; -1 once
    // it is closed or when it could not be made.
    int descriptor() const { return fd_; }

    // Appends the bytes, repeating writes that a signal interrupted.
    bool write(std::string_view bytes);
    // Flushes the file to the disk and closes it.
    bool sync();
    // Renames the synced file over the target (syncing it first if that was
    // not done). The folder is synced after: a failure there leaves the new
    // file in place and is not reported, as nothing can be undone.
    bool commit();

private:
    bool fail(int error);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    int error_ = 0;
    bool synced_ = false;
    bool committed_ = false;
};

// Replaces the file at `path` with `bytes` through an AtomicFile. Returns 0,
// or the errno of the step that failed (the old file is then left as it was).
int writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

// Syncs a folder so that a rename or removal inside it lasts a power loss.
void syncFolder(const std::filesystem::path& folder);

} // namespace tavrick
