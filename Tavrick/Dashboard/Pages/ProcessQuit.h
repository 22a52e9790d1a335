#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrick {

// The start time of a process in clock ticks after boot, from its stat file
// under a proc root; none when the process is gone or the file is not one.
std::optional<std::uint64_t> processStartTicks(std::int32_t pid, const std::string& procRoot = "/proc");
// The boot time in Unix seconds, from the proc root's stat file.
std::optional<double> bootTime(const std::string& procRoot = "/proc");

// A hold on one process, taken when its menu opens: a pidfd, which no later
// process with the same pid can stand for, and the start time read right
// after opening it. Quitting checks the start time again and sends SIGTERM
// through the pidfd, so a process that ended, and a newer one that took its
// pid, are never signalled.
class ProcessHold {
public:
    ProcessHold() = default;
    ProcessHold(const ProcessHold&) = delete;
    ProcessHold& operator=(const ProcessHold&) = delete;
    ProcessHold(ProcessHold&& other) noexcept;
    ProcessHold& operator=(ProcessHold&& other) noexcept;
    ~ProcessHold();

    // None when the process is gone, the system has no pidfds, or its start
    // time cannot be read; and none when it started after `seenBefore` (Unix
    // seconds, the date of the reading its row came from): then the pid was
    // taken by a newer process since the row was read.
    static std::optional<ProcessHold> take(std::int32_t pid, const std::string& procRoot = "/proc",
                                           std::optional<double> seenBefore = std::nullopt);

    enum class Outcome { sent, startChanged, gone, failed };
    // Sends SIGTERM when the pid's start time under procRoot is still the one
    // taken; the signal goes through the pidfd.
    Outcome terminate(const std::string& procRoot = "/proc") const;

    std::int32_t pid() const { return pid_; }
    std::uint64_t startTicks() const { return start_; }

private:
    int fd_ = -1;
    std::int32_t pid_ = 0;
    std::uint64_t start_ = 0;
};

} // namespace tavrick
