/*
 * Judges whether the running executable and the installed file are the same program, going from
 * cheap evidence to dear: path, device and inode, size, then every byte. `thisProcess` takes the
 * kernel's name for the executable once, while `compare` and `stamp` look at both files afresh on
 * each call. A caller can therefore keep the last stamp and run `compare` again only when the
 * stamp differs.
 */
#include "Models/ProgramCopy.h"

#include "Support/Text.h"

#include <array>
#include <cstdio>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace tavrick {

namespace {

// `compare` cuts these 10 characters off, so "/opt/x (deleted)" is matched as "/opt/x".
constexpr std::string_view deletedProgramMark = " (deleted)";

// `stat` follows links, so /proc/self/exe gives the status of the executable itself. Any failure,
// not just an absent file, gives nullopt.
std::optional<struct stat> programFileStatus(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return status;
}

// An inode number is unique only within its device, so both must match.
bool sameProgramFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct CloseProgramFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Byte for byte; false when either cannot be read to its end.
bool sameProgramBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::unique_ptr<std::FILE, CloseProgramFile> first(std::fopen(a.c_str(), "rb"));
    std::unique_ptr<std::FILE, CloseProgramFile> second(std::fopen(b.c_str(), "rb"));
    if (!first || !second) return false;
    std::array<char, 1 << 16> left{};
    std::array<char, 1 << 16> right{};
    for (;;) {
        const std::size_t got = std::fread(left.data(), 1, left.size(), first.get());
        const std::size_t other = std::fread(right.data(), 1, right.size(), second.get());
        if (got != other || std::char_traits<char>::compare(left.data(), right.data(), got) != 0) return false;
        // A short read is either the end or an error, and `ferror` tells which. Two equal files of
        // exactly 65536 bytes fill the first round, and a second round of 0 bytes ends here.
        if (got < left.size()) return std::ferror(first.get()) == 0 && std::ferror(second.get()) == 0;
    }
}

// The "-" makes a file that appears or vanishes change the stamp too.
std::string programFileStamp(const std::optional<struct stat>& status) {
    if (!status) return "-";
    return std::to_string(status->st_dev) + ":" + std::to_string(status->st_ino) + ":" +
           std::to_string(status->st_size) + ":" + std::to_string(status->st_mtim.tv_sec) + "." +
           std::to_string(status->st_mtim.tv_nsec) + ":" + std::to_string(status->st_ctim.tv_sec) + "." +
           std::to_string(status->st_ctim.tv_nsec);
}

} // namespace

ProgramCopy ProgramCopy::thisProcess(std::filesystem::path installed) {
    ProgramCopy copy;
    copy.runningFile = "/proc/self/exe";
    std::error_code error;
    // With the error code passed in, a failed read leaves the name empty instead of throwing.
    copy.runningName = std::filesystem::read_symlink(copy.runningFile, error).string();
    copy.installed = std::move(installed);
    return copy;
}

HelperService::InstalledCopy ProgramCopy::compare() const {
    using Copy = HelperService::InstalledCopy;
    std::string name = runningName;
    const bool deleted = endsWith(name, deletedProgramMark);
    if (deleted) name.resize(name.size() - deletedProgramMark.size());
    const auto running = programFileStatus(runningFile);
    const auto copy = programFileStatus(installed);
    // The helper's own test: the path the kernel names, then the very file.
    if (name == installed.string()) {
        if (!deleted && running && copy && sameProgramFile(*running, *copy)) return Copy::thisProgram;
        return Copy::replaced;
    }
    // Different sizes settle the answer without reading either file.
    if (!running || !copy || running->st_size != copy->st_size) return Copy::otherBuild;
    // One file under two names, such as a hard link, is recognised by its inode and spared the
    // reading.
    if (sameProgramFile(*running, *copy) || sameProgramBytes(runningFile, installed)) return Copy::sameBuild;
    return Copy::otherBuild;
}

std::string ProgramCopy::stamp() const {
    return runningName + "\n" + programFileStamp(programFileStatus(runningFile)) + "\n" +
           programFileStamp(programFileStatus(installed));
}

} // namespace tavrick
