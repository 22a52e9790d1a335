// Records synthetic minutes into a history archive, for checking the archive
// from outside (a harness may kill it at any moment):
//   history-writer FOLDER START COUNT [--compact NOW]
//   history-writer FOLDER --compact NOW
// appends COUNT minutes (values, culprits, an event and flows each) for the
// minutes START, START+60, ... (Unix seconds), flushing after each and
// printing the minute's Unix seconds on a line of its own once it is on disk;
// with --compact it then compacts every day before the UTC day of NOW and
// prints "compacted N". Exits with 0; 1 when a minute cannot be recorded or
// flushed (the archive is in use by another process, the disk is full); 2 on
// wrong usage.

#include "History/HistoryArchive.h"

#include "../History/SyntheticHistory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace {

std::optional<long long> number(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') return std::nullopt;
    return value;
}

int usage() {
    std::cerr << "usage: history-writer FOLDER START COUNT [--compact NOW]\n"
                 "       history-writer FOLDER --compact NOW\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using namespace tavrick;
    if (argc < 4) return usage();
    const std::filesystem::path folder = argv[1];
    std::optional<long long> start;
    std::optional<long long> count;
    std::optional<long long> compactAt;
    int next = 2;
    if (std::string(argv[next]) != "--compact") {
        start = number(argv[2]);
        count = number(argv[3]);
        if (!start || !count || *count < 0) return usage();
        next = 4;
    }
    if (next < argc) {
        if (std::string(argv[next]) != "--compact" || next + 2 != argc) return usage();
        compactAt = number(argv[next + 1]);
        if (!compactAt) return usage();
    } else if (!start) {
        return usage();
    }

    HistoryArchive archive(folder);
    if (start) {
        for (long long i = 0; i < *count; ++i) {
            const std::int64_t seconds = *start + i * 60;
            const Date minute = Date::fromUnix(static_cast<double>(seconds));
            bool taken = archive.record(synthetic::values(seconds), minute);
            taken &= archive.record(synthetic::culprits(seconds), synthetic::paths());
            taken &= archive.record(synthetic::event(seconds));
            taken &= archive.record(synthetic::flows(seconds), minute);
            if (!taken) {
                const auto status = archive.status();
                std::cerr << "history-writer: the minute " << seconds << " was not recorded: "
                          << (status.lockedOut > 0 ? "the archive is in use by another process"
                                                   : std::string(std::strerror(status.lastError)))
                          << "\n";
                return 1;
            }
            if (!archive.flush()) {
                std::cerr << "history-writer: the minute " << seconds
                          << " cannot be written: " << std::strerror(archive.status().lastError) << "\n";
                return 1;
            }
            std::printf("%lld\n", static_cast<long long>(seconds));
            std::fflush(stdout);
        }
    }
    if (compactAt) {
        const auto compacted = archive.compact(Date::fromUnix(static_cast<double>(*compactAt)));
        std::printf("compacted %lld\n", static_cast<long long>(compacted));
        std::fflush(stdout);
    }
    return 0;
}
