/*
 * Checks how held sleep locks turn into the list of sleep blockers shown to a user. Inhibitors
 * fetched from logind over D-Bus become power assertions grouped by process. These then become
 * blockers, with names and paths taken from /proc and cgroup files. The early tests feed the
 * static steps with literal data and a temporary tree. The later ones run listInhibitors() and
 * read() against a fake logind on a private bus. There the fake must be served before a read can
 * find any lock, and again after the bus restarts.
 */
#include "Readings/Power/SleepBlockerReader.h"
#include "Support/Json.h"

#include "PrivateBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <filesystem>
#include <mutex>

namespace tavrick {
namespace {

using BlockerKind = SleepBlocker::Kind;

TEST(SleepBlocker, EncodesTheKindAsItsNumber) {
    // The two absent optionals, path and since, leave no key in the JSON at all, and idle is
    // written as 1.
    SleepBlocker b{"42.7", 42, "player", "Player", std::nullopt, BlockerKind::idle, "Playing video", std::nullopt};
    EXPECT_EQ(json::write(b.toJson()),
              R"({"id":"42.7","pid":42,"process":"player","app":"Player","kind":1,"name":"Playing video"})");
    b.path = "/opt/Player.app";
    b.since = Date{12.5};
    EXPECT_EQ(SleepBlocker::fromJson(b.toJson()), b);
    auto document = b.toJson();
    // Numbers outside the known kinds must fail to decode rather than become an enum value that no
    // case handles.
    for (int kind : {-1, 3}) {
        document["kind"] = kind;
        EXPECT_THROW(SleepBlocker::fromJson(document), DecodingError) << kind;
    }
    // Start from a fresh document: the loop left kind at 3, which would throw by itself and hide
    // whether a missing name is refused.
    document = b.toJson();
    document.erase("name");
    EXPECT_THROW(SleepBlocker::fromJson(document), DecodingError);
}

TEST(SleepBlockerReader, KindOfAnAssertion) {
    struct Case {
        PowerAssertion assertion;
        std::optional<BlockerKind> kind;
    };
    // Type names match exactly, including case, and a type outside the table gives no kind. A true
    // type that holds a number is passed over, so the row with 3 falls back to AssertType and
    // yields system. A number in AssertType itself yields nothing.
    const Case cases[] = {
        {{{"AssertType", std::string("PreventSystemSleep")}}, BlockerKind::system},
        {{{"AssertType", std::string("PreventUserIdleSystemSleep")}}, BlockerKind::idle},
        {{{"AssertType", std::string("NoIdleSleepAssertion")}}, BlockerKind::idle},
        {{{"AssertType", std::string("PreventUserIdleDisplaySleep")}}, BlockerKind::display},
        {{{"AssertType", std::string("NoDisplaySleepAssertion")}}, BlockerKind::display},
        // The true type wins when it is text.
        {{{"AssertionTrueType", std::string("NoDisplaySleepAssertion")}, {"AssertType", std::string("PreventSystemSleep")}},
         BlockerKind::display},
        {{{"AssertionTrueType", std::int64_t{3}}, {"AssertType", std::string("PreventSystemSleep")}}, BlockerKind::system},
        {{{"AssertType", std::string("PreventDiskIdle")}}, std::nullopt},
        {{{"AssertType", std::string("preventsystemsleep")}}, std::nullopt},
        {{{"AssertType", std::int64_t{2}}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SleepBlockerReader::kind(c.assertion), c.kind);
}

TEST(SleepBlockerReader, InhibitorsBecomeAssertions) {
    // The fields are what, who, why, mode, uid and pid. Three of the six locks survive: the first
    // names just keys and the lid switch, the second merely delays sleep, and the last has no pid
    // to attribute it to.
    const std::vector<Inhibitor> inhibitors = {
        {"handle-power-key:handle-suspend-key:handle-lid-switch", "Desktop Shell", "keys", "block", 1000, 900},
        {"sleep", "netd", "netd needs to turn off networks", "delay", 0, 700},
        {"shutdown:sleep", "Backup", "Copying files\x1b[2J", "block", 1000, 800},
        {"idle", "Video \xff Player", "Playing", "block", 1000, 800},
        {"idle:sleep", "", "", "block", 1000, 600},
        {"sleep", "ghost", "no pid", "block", 0, 0},
    };
    auto byProcess = SleepBlockerReader::assertions(inhibitors);
    // Groups keep the order in which their pids first appear, so 800 comes before 600. The
    // assertion also guards the indexing below.
    ASSERT_EQ(byProcess.size(), 2u);
    EXPECT_EQ(byProcess[0].first, 800);
    ASSERT_EQ(byProcess[0].second.size(), 2u);
    const PowerAssertion& backup = byProcess[0].second[0];
    EXPECT_EQ(std::get<std::string>(backup.at("AssertType")), "PreventSystemSleep");
    EXPECT_EQ(std::get<std::string>(backup.at("Process Name")), "Backup");
    // The escape byte is dropped from the text while the printable "[2J" after it stays, so a
    // lock's reason can't carry a terminal control sequence.
    EXPECT_EQ(std::get<std::string>(backup.at("AssertName")), "Copying files[2J");
    const PowerAssertion& video = byProcess[0].second[1];
    EXPECT_EQ(std::get<std::string>(video.at("AssertType")), "PreventUserIdleSystemSleep");
    // The byte 0xFF can't occur in UTF-8 and is replaced by U+FFFD, whose encoding is EF BF BD.
    // The text around it is kept.
    EXPECT_EQ(std::get<std::string>(video.at("Process Name")), "Video \xEF\xBF\xBD Player");
    // A lock that holds both counts as the heavier one; no names, no keys.
    EXPECT_EQ(byProcess[1].first, 600);
    EXPECT_EQ(std::get<std::string>(byProcess[1].second[0].at("AssertType")), "PreventSystemSleep");
    EXPECT_FALSE(byProcess[1].second[0].count("Process Name"));
    EXPECT_FALSE(byProcess[1].second[0].count("AssertName"));
}

// ---- blockers over a recorded /proc ----------------------------------------------

void process(const test::TempDir& dir, int pid, const std::string& comm, const std::string& exe,
             std::uint64_t start = 100, const std::string& cgroup = "0::/system.slice/x.service\n") {
    const std::string base = "/proc/" + std::to_string(pid) + "/";
    dir.write(base + "comm", comm + "\n");
    dir.write(base + "cgroup", cgroup);
    // The start time has to land in field 22 of stat, which is why the filler numbers matter. The
    // parentheses delimit a comm that holds a space, such as "Web Content".
    dir.write(base + "stat", std::to_string(pid) + " (" + comm + ") S 1 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 " +
                                 std::to_string(start) + " 0 0\n");
    // The path joined here has no leading slash, because an absolute right-hand side would replace
    // dir.path() and put the link in the real /proc. The target need not exist. Creating the same
    // link twice throws, so call this once per pid in a directory.
    if (!exe.empty()) std::filesystem::create_symlink(exe, dir.path() / ("proc/" + std::to_string(pid) + "/exe"));
}

std::pair<std::int32_t, std::vector<PowerAssertion>> holder(std::int32_t pid, std::vector<PowerAssertion> list) {
    return {pid, std::move(list)};
}

// An argument left out leaves its key out of the map, which is how the tests tell a missing id,
// start or name from an empty one.
PowerAssertion assertion(const char* type, std::optional<std::int64_t> id = std::nullopt,
                         std::optional<double> since = std::nullopt, const char* name = nullptr,
                         const char* processName = nullptr) {
    PowerAssertion a;
    a["AssertType"] = std::string(type);
    if (id) a["AssertionId"] = *id;
    if (since) a["AssertStartWhen"] = Date{*since};
    if (name) a["AssertName"] = std::string(name);
    if (processName) a["Process Name"] = std::string(processName);
    return a;
}

TEST(SleepBlockerReader, BlockersNameTheirProcessAndApp) {
    test::TempDir dir;
    // Both browser processes share this scope, which makes them one app. Pid 300 comes ahead of
    // 310 by pid, by start time and in cgroup.procs.
    const std::string scope = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.example.Browser-1.scope\n";
    process(dir, 300, "browser", "/usr/lib/browser/browser", 100, scope);
    process(dir, 310, "Web Content", "/usr/lib/browser/browser", 200, scope);
    process(dir, 400, "editor", "/opt/Editor.app.app/bin/editor");
    process(dir, 500, "sleepyd", "/usr/sbin/sleepyd");
    process(dir, 510, "powerd", "/usr/sbin/powerd");
    dir.write("/sys/fs/cgroup/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.example.Browser-1.scope/cgroup.procs",
              "300\n310\n");
    FileSystemRoot root(dir.path());

    // Seven assertions go in and five blockers come out: powerd's is dropped, and PreventDiskIdle
    // has no kind. The holders are listed out of the expected order so that the sorting is
    // exercised.
    auto list = SleepBlockerReader::blockers(
        root, {holder(310, {assertion("PreventUserIdleSystemSleep", 11, 50.0, "video-wake-lock")}),
               holder(400, {assertion("PreventSystemSleep", std::nullopt, 10.0)}),
               holder(500, {assertion("PreventUserIdleSystemSleep", std::nullopt, std::nullopt, nullptr, "Sleepy"),
                            assertion("PreventUserIdleSystemSleep")}),
               holder(510, {assertion("PreventSystemSleep")}),
               holder(520, {assertion("PreventSystemSleep", 4)}),
               holder(530, {assertion("PreventDiskIdle", 5)})});
    ASSERT_EQ(list.size(), 5u);

    // System blockers first, the dated one first.
    EXPECT_EQ(list[0].id, "400.1");
    EXPECT_EQ(list[0].kind, BlockerKind::system);
    // For an executable inside a bundle the path is the bundle directory, not the file under bin.
    EXPECT_EQ(list[0].path, "/opt/Editor.app.app");
    EXPECT_EQ(list[0].app, "Editor"); // every ".app" removed from the bundle's name
    EXPECT_EQ(list[0].process, "editor");
    EXPECT_EQ(list[0].since, Date{10.0});

    // The assertion's own id 4 is used here instead of a count. Pid 520 has no files in the tree
    // and its assertion has no process name, so the pid itself becomes the name.
    EXPECT_EQ(list[1].id, "520.4");
    EXPECT_EQ(list[1].process, "pid 520"); // nothing known of the process
    EXPECT_EQ(list[1].app, "pid 520");
    EXPECT_FALSE(list[1].path);

    // Then idle blockers: the dated one, then the undated in collected order.
    EXPECT_EQ(list[2].id, "310.11");
    EXPECT_EQ(list[2].process, "Web Content");
    EXPECT_EQ(list[2].app, "browser"); // the first process of its app
    EXPECT_EQ(list[2].path, "/usr/lib/browser/browser");
    EXPECT_EQ(list[2].name, "video-wake-lock");

    EXPECT_EQ(list[3].id, "500.2"); // no id of its own: the count of blockers before it
    // The process name carried by the assertion wins over comm. The second assertion of the same
    // pid carries none and falls back to "sleepyd".
    EXPECT_EQ(list[3].process, "Sleepy");
    EXPECT_EQ(list[3].app, "Sleepy");
    EXPECT_EQ(list[3].path, "/usr/sbin/sleepyd");
    // A missing AssertName becomes an empty string, since name is not optional.
    EXPECT_EQ(list[3].name, "");
    EXPECT_EQ(list[4].id, "500.3");
    EXPECT_EQ(list[4].process, "sleepyd");
    EXPECT_NE(list[3].id, list[4].id);

    // Its assertion has a system type, so it is the process that gets it left out, not the kind.
    for (const auto& b : list) EXPECT_NE(b.process, "powerd");
}

// ---- logind over a private bus ---------------------------------------------------

// A fake logind that lists `inhibitors` and notes who asked.
struct FakeLogind {
    // Fill this before serve(): list() reads it without taking the mutex, which guards callers
    // alone.
    std::vector<Inhibitor> inhibitors;
    std::mutex mutex;
    std::vector<std::string> callers;

    bool serve(test::PrivateBus& bus) {
        return bus.serve("org.freedesktop.login1", [this](sd_bus* service) {
            // The table is static because sd-bus keeps a pointer to it after registration. The
            // object is passed as user data, so it has to outlive the service that answers with
            // it.
            static const sd_bus_vtable vtable[] = {
                SD_BUS_VTABLE_START(0),
                SD_BUS_METHOD("ListInhibitors", "", "a(ssssuu)", &FakeLogind::list, SD_BUS_VTABLE_UNPRIVILEGED),
                SD_BUS_VTABLE_END};
            return sd_bus_add_object_vtable(service, nullptr, "/org/freedesktop/login1",
                                            "org.freedesktop.login1.Manager", vtable, this) >= 0;
        });
    }
    // Returns a copy made under the lock, so a test can walk it while further calls are being
    // recorded.
    std::vector<std::string> askedBy() {
        std::lock_guard lock(mutex);
        return callers;
    }

private:
    // Handler for ListInhibitors. A negative result makes sd-bus answer with an error, and 1 says
    // the call was handled.
    static int list(sd_bus_message* call, void* self, sd_bus_error*) {
        auto* fake = static_cast<FakeLogind*>(self);
        {
            std::lock_guard lock(fake->mutex);
            // The sender is the caller's unique bus name, which identifies its connection. It can
            // be null, and a std::string must not be built from null.
            fake->callers.emplace_back(sd_bus_message_get_sender(call) ? sd_bus_message_get_sender(call) : "");
        }
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(call, &reply);
        if (r < 0) return r;
        sd_bus_message_open_container(reply, 'a', "(ssssuu)");
        // The values are variadic, so their order and widths must match the signature: four
        // strings, then two 32-bit unsigned numbers.
        for (const auto& i : fake->inhibitors)
            sd_bus_message_append(reply, "(ssssuu)", i.what.c_str(), i.who.c_str(), i.why.c_str(), i.mode.c_str(),
                                  i.uid, i.pid);
        sd_bus_message_close_container(reply);
        // A null bus means the one the message belongs to. Sending takes its own reference, so
        // ours is still released below.
        r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r < 0 ? r : 1;
    }
};

TEST(SleepBlockerReader, AsksLogindOverTheBus) {
    // Declared before the bus so that it is destroyed after it, as the served object points back
    // here.
    FakeLogind logind;
    logind.inhibitors = {
        {"sleep", "Backup", "Copying files", "block", 1000, 4242},
        {"idle", "Player", "Playing", "delay", 1000, 4243},
    };
    test::PrivateBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
    SleepBlockerReader reader(FileSystemRoot("/nonexistent"), bus.address());
    // No logind on the bus yet: nothing, at once (logind is never started for this).
    EXPECT_FALSE(reader.listInhibitors());

    ASSERT_TRUE(logind.serve(bus));
    // The same reader now succeeds, so its earlier empty answer was not remembered.
    auto listed = reader.listInhibitors();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].what, "sleep");
    EXPECT_EQ((*listed)[0].who, "Backup");
    EXPECT_EQ((*listed)[0].why, "Copying files");
    EXPECT_EQ((*listed)[0].mode, "block");
    EXPECT_EQ((*listed)[0].uid, 1000u);
    EXPECT_EQ((*listed)[0].pid, 4242u);
    EXPECT_EQ((*listed)[1].mode, "delay");

    // The delay lock is listed above but does not become a blocker. The root has no /proc, so the
    // process name comes from the lock's who, and the id ends in 0 because no blocker precedes it.
    auto blockers = reader.read();
    ASSERT_EQ(blockers.size(), 1u);
    EXPECT_EQ(blockers[0].id, "4242.0");
    EXPECT_EQ(blockers[0].process, "Backup");
    EXPECT_EQ(blockers[0].name, "Copying files");
    EXPECT_EQ(blockers[0].kind, BlockerKind::system);
}

// Every read asks over the same connection; when the bus restarts, the next
// read opens a new one and still answers.
TEST(SleepBlockerReader, KeepsOneConnectionAndReconnectsWhenItBreaks) {
    FakeLogind logind;
    logind.inhibitors = {{"sleep", "Backup", "Copying files", "block", 1000, 4242}};
    test::PrivateBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(logind.serve(bus));
    SleepBlockerReader reader(FileSystemRoot("/nonexistent"), bus.address());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(reader.read().size(), 1u) << i;
    auto callers = logind.askedBy();
    ASSERT_EQ(callers.size(), 5u);
    // A bus gives each connection its own unique name, so equal names mean one connection served
    // all five reads.
    for (const auto& caller : callers) EXPECT_EQ(caller, callers[0]);

    ASSERT_TRUE(bus.restart());
    // The restarted bus knows nothing of the old service, so it is registered again. The recorded
    // callers carry over.
    ASSERT_TRUE(logind.serve(bus));
    EXPECT_EQ(reader.read().size(), 1u);
    EXPECT_EQ(reader.read().size(), 1u);
    callers = logind.askedBy();
    ASSERT_EQ(callers.size(), 7u);
    // The two new calls are compared with each other, not with callers[0], because unique names
    // hold within one run of a bus and may recur after a restart.
    EXPECT_EQ(callers[5], callers[6]);
}

TEST(SleepBlockerReader, NoBusMeansNoBlockers) {
    SleepBlockerReader unreachable(FileSystemRoot("/nonexistent"), "unix:path=/nonexistent/bus");
    // A failed connection shows as an absent list here, while read() turns it into an empty one.
    EXPECT_FALSE(unreachable.listInhibitors());
    EXPECT_TRUE(unreachable.read().empty());
    // A recorded machine has no bus of its own: the system bus is not asked.
    test::TempDir dir;
    SleepBlockerReader recorded{FileSystemRoot(dir.path())};
    EXPECT_FALSE(recorded.listInhibitors());
    EXPECT_TRUE(recorded.read().empty());
}

} // namespace
} // namespace tavrick
