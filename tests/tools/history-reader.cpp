// Prints every minute of values a history archive holds, for checking the
// archive from outside:
//   history-reader FOLDER [--check]
// one line per minute, ascending: its Unix seconds, a space, and a checksum
// of its values (eight hexadecimal digits; each number taken in the step in
// which a block file stores it, so a day reads the same before and after
// compaction). With --check, minutes whose values differ from what
// history-writer records for them are counted and the exit status is 1 when
// there are any. With --values, each line holds the minute's values instead:
// its Unix seconds, then "key=mean" for every series of that minute, so a
// recorded machine's CPU, memory and network can be read back. Exits with 2
// on wrong usage.

#include "History/HistoryArchive.h"

#include "../History/SyntheticHistory.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using namespace tavrick;
    const bool check = argc == 3 && std::string(argv[2]) == "--check";
    const bool showValues = argc == 3 && std::string(argv[2]) == "--values";
    if (argc != 2 && !check && !showValues) {
        std::cerr << "usage: history-reader FOLDER [--check | --values]\n";
        return 2;
    }
    HistoryArchive archive(argv[1]);
    if (showValues) {
        for (const Date start : archive.dayStarts()) {
            const auto day = archive.day(start);
            if (!day) continue;
            for (const auto& [seconds, minute] : synthetic::minutesOf(*day)) {
                std::printf("%lld", static_cast<long long>(seconds));
                for (const auto& [metric, value] : minute)
                    std::printf(" %s=%.6g", metric.key().value_or("?").c_str(), value.mean);
                std::printf("\n");
            }
        }
        return 0;
    }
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
