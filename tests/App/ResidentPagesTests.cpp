#include "App/System/ResidentPages.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tavrick {
namespace {

using ResidentPages::Range;

constexpr std::string_view program = "/usr/bin/program";

// One mapping's block of an smaps text: its heading and the fields that
// decide whether it may be dropped.
std::string block(const std::string& heading, int rss, int anonymous = 0, int privateDirty = 0, int sharedDirty = 0,
                  const std::string& flags = "rd mr mw me sd") {
    return heading + "\n" + "Size:                128 kB\n" + "KernelPageSize:        4 kB\n" +
           "Rss:                 " + std::to_string(rss) + " kB\n" + "Pss:                  12 kB\n" +
           "Shared_Clean:         40 kB\n" + "Shared_Dirty:         " + std::to_string(sharedDirty) + " kB\n" +
           "Private_Clean:        20 kB\n" + "Private_Dirty:        " + std::to_string(privateDirty) + " kB\n" +
           "Anonymous:            " + std::to_string(anonymous) + " kB\n" + "THPeligible:    0\n" +
           "VmFlags: " + flags + "\n";
}

TEST(ResidentPages, DropsOnlyCleanReadOnlyFileMappings) {
    struct Case {
        const char* what;
        std::string block;
        bool dropped;
    };
    const std::vector<Case> cases = {
        {"program text", block("55d0a0000000-55d0a0400000 r-xp 00010000 fe:01 1234 /usr/bin/program", 2048), true},
        {"library read-only data",
         block("7f0000000000-7f0000100000 r--p 00000000 fe:01 99 /usr/lib/x86_64-linux-gnu/libQt6Core.so.6", 600),
         true},
        {"a library without a version",
         block("7f0000200000-7f0000210000 r-xp 00000000 fe:01 77 /usr/lib/x86_64-linux-gnu/libz.so", 64), true},
        {"a path with spaces", block("7f0000300000-7f0000310000 r--p 00000000 fe:01 78 /opt/My Libs/lib a.so.1", 16),
         true},
        // Files that some thread may map and unmap again while running.
        {"shared read-only file (a font cache)",
         block("7f0000210000-7f0000220000 r--s 00000000 fe:01 77 /var/cache/fontconfig/x.cache-8", 64), false},
        {"a font", block("7f0000220000-7f0000230000 r--p 00000000 fe:01 79 /usr/share/fonts/DejaVuSans.ttf", 64),
         false},
        {"a name with .so inside", block("7f0000230000-7f0000240000 r--p 00000000 fe:01 79 /srv/a.sock.db", 64),
         false},
        {"another program",
         block("7f0000240000-7f0000250000 r-xp 00000000 fe:01 79 /usr/bin/program-helper", 64), false},
        {"relocated data: copy-on-write copies of its own",
         block("7f0000400000-7f0000410000 r--p 00100000 fe:01 99 /usr/lib/libfoo.so", 64, 64, 64), false},
        {"dirty without anonymous pages",
         block("7f0000500000-7f0000510000 r--p 00000000 fe:01 99 /usr/lib/libfoo.so", 64, 0, 4), false},
        {"shared dirty", block("7f0000520000-7f0000530000 r--s 00000000 fe:01 99 /dev/shm/x", 64, 0, 0, 4), false},
        {"writable data", block("7f0000600000-7f0000610000 rw-p 00110000 fe:01 99 /usr/lib/libfoo.so", 64), false},
        {"writable shared file", block("7f0000620000-7f0000630000 rw-s 00000000 fe:01 99 /tmp/shared", 64), false},
        {"unreadable guard", block("7f0000700000-7f0000710000 ---p 00000000 fe:01 99 /usr/lib/libfoo.so", 0), false},
        {"nothing resident", block("7f0000800000-7f0000810000 r-xp 00000000 fe:01 99 /usr/lib/libbar.so", 0), false},
        {"locked", block("7f0000900000-7f0000910000 r-xp 00000000 fe:01 99 /usr/lib/libbar.so", 64, 0, 0, 0,
                         "rd ex mr mw me lo sd"),
         false},
        {"device memory", block("7f0000910000-7f0000920000 r--s 00000000 00:05 99 /dev/dri/renderD128", 64), false},
        {"mapped by a driver", block("7f0000920000-7f0000930000 r--p 00000000 fe:01 99 /usr/lib/libbar.so", 64, 0, 0, 0,
                                     "rd mr mw me io pf sd"),
         false},
        {"deleted file", block("7f0000a00000-7f0000a10000 r-xp 00000000 fe:01 99 /usr/lib/libold.so (deleted)", 64),
         false},
        {"heap", block("55d0a1000000-55d0a1100000 rw-p 00000000 00:00 0                          [heap]", 900, 900,
                       900),
         false},
        {"anonymous read-only", block("7f0000b00000-7f0000b10000 r--p 00000000 00:00 0", 64), false},
        {"kernel's pages", block("7fffd0000000-7fffd0002000 r-xp 00000000 00:00 0                  [vdso]", 8), false},
    };
    for (const Case& c : cases) {
        const std::vector<Range> ranges = ResidentPages::droppable(c.block, program);
        EXPECT_EQ(ranges.size(), c.dropped ? 1u : 0u) << c.what;
    }

    // Together, each keeps its own fields: the ranges come out in order.
    std::string all;
    for (const Case& c : cases) all += c.block;
    const std::vector<Range> ranges = ResidentPages::droppable(all, program);
    ASSERT_EQ(ranges.size(), 4u);
    EXPECT_EQ(ranges[0], (Range{0x55d0a0000000, 0x55d0a0400000}));
    EXPECT_EQ(ranges[3], (Range{0x7f0000300000, 0x7f0000310000}));
}

TEST(ResidentPages, AnythingUnclearKeepsTheMapping) {
    const std::string text = block("7f0000000000-7f0000100000 r-xp 00000000 fe:01 99 /usr/lib/libfoo.so", 64);
    // A field missing, unreadable or cut off: the mapping is kept.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no Anonymous", "Anonymous:"},
        {"no VmFlags", "VmFlags:"},
        {"no Private_Dirty", "Private_Dirty:"},
    };
    for (const auto& [what, key] : cases) {
        std::string cut = text;
        const auto at = cut.find(key);
        cut.erase(at, cut.find('\n', at) - at + 1);
        EXPECT_TRUE(ResidentPages::droppable(cut, program).empty()) << what;
    }
    std::string garbled = text;
    garbled.replace(garbled.find("Anonymous:            0"), 23, "Anonymous:            x");
    EXPECT_TRUE(ResidentPages::droppable(garbled, program).empty());

    // The fields of a heading that cannot be read never count for the mapping before it.
    const std::string unreadable =
        block("7f0000000000-7f0000100000 r-xp 00000000 fe:01 99 /usr/lib/libfoo.so", 64) +
        block("zzzz-yyyy r-xp 00000000 fe:01 99 /usr/lib/libbar.so", 64, 64, 64);
    EXPECT_EQ(ResidentPages::droppable(unreadable, program).size(), 1u);
    const std::string backwards = block("7f0000100000-7f0000000000 r-xp 00000000 fe:01 99 /usr/lib/libfoo.so", 64);
    EXPECT_TRUE(ResidentPages::droppable(backwards, program).empty());
    EXPECT_TRUE(ResidentPages::droppable("", program).empty());
    EXPECT_TRUE(ResidentPages::droppable("Rss: 4 kB\nAnonymous: 0 kB\n", program).empty());
}

// Read-only data, a string the allocator holds and one it freed: the real
// process loses no value when its pages go.
const char constantText[] = "kept in the program's read-only data";

TEST(ResidentPages, ReleasingChangesNoValue) {
    auto held = std::make_unique<std::vector<int>>(100'000);
    for (std::size_t i = 0; i < held->size(); ++i) (*held)[i] = static_cast<int>(i * 7);
    {
        // Freed memory the allocator may give back.
        std::vector<char> freed(8 << 20, 'x');
        EXPECT_EQ(freed[12345], 'x');
    }
    const ResidentPages::Released released = ResidentPages::release();
    EXPECT_GT(released.mappings, 0u);
    EXPECT_GT(released.kibibytes, 0u);
    EXPECT_STREQ(constantText, "kept in the program's read-only data");
    for (std::size_t i = 0; i < held->size(); ++i) ASSERT_EQ((*held)[i], static_cast<int>(i * 7));
    // Code and the allocator still work, and a second release finds what came back.
    std::string text = std::to_string(released.mappings) + " mappings";
    EXPECT_FALSE(text.empty());
    EXPECT_GT(ResidentPages::release().mappings, 0u);
}

// The mappings are read on a thread of the pool: a reading that cannot
// finish yet (a pipe nobody writes, as a large process's smaps is slow)
// holds up nobody, and the result comes once it is read.
TEST(ResidentPages, TheMappingsAreReadAwayFromTheCaller) {
    test::TempDir dir;
    const std::filesystem::path smaps = dir.path() / "smaps";
    ASSERT_EQ(::mkfifo(smaps.c_str(), 0600), 0);
    auto done = std::make_shared<std::promise<ResidentPages::Released>>();
    std::future<ResidentPages::Released> released = done->get_future();
    ResidentPages::releaseInBackground([done](ResidentPages::Released result) { done->set_value(result); }, smaps);
    // Here while the reading waits: the text comes now, with no mapping of a file.
    {
        std::ofstream writer(smaps);
        writer << "7f0000000000-7f0000001000 rw-p 00000000 00:00 0\nRss: 4 kB\nAnonymous: 4 kB\n";
    }
    ASSERT_EQ(released.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    EXPECT_EQ(released.get().mappings, 0u);
}

} // namespace
} // namespace tavrick
