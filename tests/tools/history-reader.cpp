// Prints every minute of values a history archive holds, for checking the
// archive from outside:
//   history-reader FOLDER [--check]
// one line per minute, ascending: its Unix seconds, a space, and a checksum
// of its values (eight hexadecimal digits; each number taken in the step in
// which a block file stores it, so a day reads the same before and after
// compaction). With --check, minutes whose values differ from what
// history-writer records for them are counted and the exit status is 1 when
// there are any. Exits with 2 on wrong usage.

#include "History/HistoryArchive.h"

#include "../History/SyntheticHistory.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using namespace tavrick;
    const bool check = argc == 3 && std::string(argv[2]) == "--check";
    if (argc != 2 && !check) {
        std::cerr << "usage: history-reader FOLDER [--check]\n";
        return 2;
    }
    HistoryArchive archive(argv[1]);
    long long differing = 0;
    for (const Date start : archive.dayStarts()) {
        const auto day = archive.day(start);
        if (!day) continue;
        for (const auto& [seconds, values] : synthetic::minutesOf(*day)) {
            const std::uint32_t sum = synthetic::checksum(values);
            std::printf("%lld %08x\n", static_cast<long long>(seconds), sum);
            if (check && sum != synthetic::checksum(synthetic::values(seconds))) ++differing;
        }
    }
    std::fflush(stdout);
    if (check && differing > 0) {
        std::cerr << "history-reader: " << differing << " minutes differ from the synthetic values\n";
        return 1;
    }
    return 0;
}
