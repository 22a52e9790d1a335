/*
 * Checks how systemd unit names become candidate desktop entry ids, and how the text of a desktop
 * entry becomes a name, an icon and a program. Most tests run a table of inputs through a parse
 * function and name the failing input with SCOPED_TRACE. The last one writes real files into a
 * temporary folder and looks them up by id through an ordered list of folders, which covers both
 * the precedence of folders and the refusal of ids that lead out of them.
 */
#include "App/Events/AppUnit.h"
#include "App/Events/DesktopEntry.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

// A dash may end a launcher's name or belong to the app's id, so both readings are expected, the
// longer one first. From app-gnome-org.gnome.Terminal-1234.scope the prefix, suffix and number go,
// which leaves gnome-org.gnome.Terminal and, after the first dash, org.gnome.Terminal. The
// fallback is the part after the last dot of the last id.
TEST(AppUnit, NamesTheDesktopEntriesALaunchersUnitStandsFor) {
    struct Case {
        const char* unit;
        std::vector<std::string> ids;
        const char* fallback;
        std::optional<std::int32_t> pid;
    };
    const Case cases[] = {
        {"app-gnome-org.gnome.Terminal-1234.scope", {"gnome-org.gnome.Terminal", "org.gnome.Terminal"}, "Terminal", 1234},
        {"app-org.kde.konsole@abc.service", {"org.kde.konsole"}, "konsole", std::nullopt},
        {"app-firefox-5678.scope", {"firefox"}, "firefox", 5678},
        // Dashes inside an app id are escaped.
        {"app-gnome-google\\x2dchrome-99.scope", {"gnome-google-chrome", "google-chrome"}, "google-chrome", 99},
        // A random part that is no number gives no pid.
        {"app-gnome-gedit-a1b2.scope", {"gnome-gedit", "gedit"}, "gedit", std::nullopt},
        {"app-flatpak-org.mozilla.firefox-4242.scope", {"flatpak-org.mozilla.firefox", "org.mozilla.firefox"}, "firefox", 4242},
        {"app-xterm.service", {"xterm"}, "xterm", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const auto unit = AppUnit::parse(c.unit);
        // An ASSERT here and not an EXPECT, since the lines below dereference the result.
        ASSERT_TRUE(unit);
        EXPECT_EQ(unit->desktopIDs, c.ids);
        EXPECT_EQ(unit->fallbackName, c.fallback);
        // Two empty optionals compare equal, so this also demands that no pid is made up.
        EXPECT_EQ(unit->pidHint, c.pid);
    }
}

TEST(AppUnit, OtherUnitsAndOddNamesNameNoApp) {
    for (const char* unit : {"session.slice", "app.slice", "dbus.service", "app-.scope", "app-", "app-foo.socket",
                             "ssh-agent.service", "app-1234.scope@", "app-@x.service"}) {
        SCOPED_TRACE(unit);
        const auto parsed = AppUnit::parse(unit);
        // The loop does not demand a refusal; it limits what a result may hold. The names that
        // must give nothing are pinned below.
        if (parsed) {
            // What survives still names no file outside an applications folder.
            for (const auto& id : parsed->desktopIDs) EXPECT_EQ(id.find('/'), std::string::npos);
            EXPECT_FALSE(parsed->fallbackName.empty());
        }
    }
    EXPECT_FALSE(AppUnit::parse("app-.scope"));
    EXPECT_FALSE(AppUnit::parse("session.slice"));
    EXPECT_FALSE(AppUnit::parse("app-foo.socket"));
    // An escaped slash would reach outside the applications folder.
    const auto escaped = AppUnit::parse("app-..\\x2f..\\x2fetc\\x2fpasswd-1.scope");
    // Three outcomes pass: no result, a result without ids, or a first id free of slashes.
    EXPECT_FALSE(escaped && !escaped->desktopIDs.empty() &&
                 escaped->desktopIDs.front().find('/') != std::string::npos);
    // The name is 410 characters long: 4 for the prefix, 400 letters and 6 for the suffix. The
    // test pins the refusal, not the exact limit.
    EXPECT_FALSE(AppUnit::parse(std::string("app-") + std::string(400, 'a') + ".scope"));
    // A control character in the name makes no id.
    EXPECT_FALSE(AppUnit::parse("app-evil\\x0aname.service"));
}

TEST(DesktopEntry, TakesTheNameInTheUsersLanguageAsPlainText) {
    // The action group at the end has a Name of its own, which must not replace the one of the
    // main group.
    const std::string entry = "# comment\n"
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Text Editor\n"
                              "Name[de]=Texteditor\n"
                              "Name[de_CH]=Texteditor (CH)\n"
                              "Icon=org.gnome.TextEditor\n"
                              "Exec=env GTK_DEBUG=1 /usr/bin/gnome-text-editor %U\n"
                              "[Desktop Action new-window]\n"
                              "Name=New Window\n";
    struct Case {
        const char* locale;
        const char* name;
    };
    // de_CH matches exactly, de_AT falls back from the region to de, and fr_FR and the empty
    // locale fall back to the plain Name.
    for (const Case& c : {Case{"de_CH", "Texteditor (CH)"}, Case{"de_AT", "Texteditor"}, Case{"fr_FR", "Text Editor"},
                          Case{"", "Text Editor"}}) {
        SCOPED_TRACE(c.locale);
        const auto parsed = DesktopEntry::parse(entry, c.locale);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->name, c.name);
        EXPECT_EQ(parsed->icon, "org.gnome.TextEditor");
        // The env command, its assignment and the %U placeholder are all dropped from Exec.
        EXPECT_EQ(parsed->program, "/usr/bin/gnome-text-editor");
    }
}

TEST(DesktopEntry, OddEntriesGiveASensibleNameOrNone) {
    struct Case {
        const char* text;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        // Markup is kept as text: views show names as plain text.
        {"[Desktop Entry]\nName=<b>Bold</b> &amp; App\n", std::string("<b>Bold</b> &amp; App")},
        // Control characters go; the escapes of the format are undone.
        {"[Desktop Entry]\nName=Two\\nLines\x07\n", std::string("TwoLines")},
        {"[Desktop Entry]\nName=\n", std::nullopt},
        {"[Desktop Entry]\nName=   \n", std::nullopt},
        {"[Desktop Entry]\nType=Application\n", std::nullopt},
        // A name in another group only is no name.
        {"[Desktop Action x]\nName=Action\n[Desktop Entry]\nExec=foo\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = DesktopEntry::parse(c.text, "en_US");
        // An entry without a usable name still parses; its name alone is empty.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->name, c.name);
    }
    const auto longName = DesktopEntry::parse("[Desktop Entry]\nName=" + std::string(300, 'x') + "\n", "en");
    ASSERT_TRUE(longName && longName->name);
    EXPECT_EQ(longName->name->size(), 128u);
    // Without a group header there is no entry at all, unlike the nameless entries above.
    EXPECT_FALSE(DesktopEntry::parse("Name=No group\n", "en"));
    EXPECT_FALSE(DesktopEntry::parse("\xff\xfe binary", "en"));
}

TEST(DesktopEntry, FindsTheEntryOfTheFirstFolderAndNothingOutsideThem) {
    test::TempDir dir;
    dir.write("/a/applications/app.desktop", "[Desktop Entry]\nName=First\n");
    dir.write("/b/applications/app.desktop", "[Desktop Entry]\nName=Second\n");
    dir.write("/b/applications/only-b.desktop", "[Desktop Entry]\nName=Only B\n");
    dir.write("/secret.desktop", "[Desktop Entry]\nName=Secret\n");
    // The empty folder in the middle must not end the search: only-b lies behind it.
    const std::vector<std::string> folders{(dir.path() / "a/applications").string(), "",
                                           (dir.path() / "b/applications").string()};
    EXPECT_EQ(DesktopEntry::find("app", folders, "en")->name, "First");
    EXPECT_EQ(DesktopEntry::find("only-b", folders, "en")->name, "Only B");
    EXPECT_FALSE(DesktopEntry::find("missing", folders, "en"));
    // Seen from a/applications this path leads to secret.desktop, which exists, so the lookup
    // fails because of the id and not for want of a file.
    EXPECT_FALSE(DesktopEntry::find("../../secret", folders, "en"));
    EXPECT_FALSE(DesktopEntry::find("", folders, "en"));
    // A folder in place of a file, and a file too large, are not read.
    dir.mkdir("/a/applications/folder.desktop");
    EXPECT_FALSE(DesktopEntry::find("folder", folders, "en"));
    // The two lines before the filler put the file 26 bytes over the limit. Its content would
    // parse, so size is the one reason to refuse it.
    dir.write("/a/applications/huge.desktop", "[Desktop Entry]\nName=Huge\n" + std::string(DesktopEntry::largest, '#'));
    EXPECT_FALSE(DesktopEntry::find("huge", folders, "en"));
}

} // namespace
} // namespace tavrick
