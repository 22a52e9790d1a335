#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// Where the machine's /proc, /sys, /dev, /run and /etc are found. Production
// code uses "/"; tests point it at a fixture tree, so every reader of the
// machine can be run against a recorded machine.
class FileSystemRoot {
public:
    explicit FileSystemRoot(std::filesystem::path root = "/");

    // The root named by TAVRICK_ROOT when it is set and not empty, else "/".
    // The privileged helper never calls this: it always reads the real machine.
    static FileSystemRoot fromEnvironment();

    const std::filesystem::path& root() const { return root_; }
    bool isSystemRoot() const { return root_ == "/"; }

    // The real path of an absolute machine path ("/proc/stat").
    std::filesystem::path path(std::string_view absolute) const;

    // The whole file, or nothing when it cannot be read. Reading stops at
    // `limit` bytes, which keeps a runaway file from filling memory.
    std::optional<std::string> readText(std::string_view absolute, std::size_t limit = 4u << 20) const;
    // The file's first line without surrounding white space; nothing when the
    // file cannot be read.
    std::optional<std::string> readLine(std::string_view absolute) const;
    // The file's content as a decimal integer (white space around it allowed).
    std::optional<std::int64_t> readInt(std::string_view absolute) const;
    std::optional<std::uint64_t> readUInt(std::string_view absolute) const;

    bool exists(std::string_view absolute) const;
    // The names in a folder, sorted; empty when it cannot be listed.
    std::vector<std::string> list(std::string_view absolute) const;
    // The target of a symbolic link, as stored; nothing when it is not a link.
    std::optional<std::string> readLink(std::string_view absolute) const;

private:
    std::filesystem::path root_;
};

} // namespace tavrick
