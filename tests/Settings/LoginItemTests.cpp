// Open at Login: the autostart entry written, read back, checked by the
// desktop's own validator, and removed; what is on disk is what shows.

#include "Settings/LoginItem.h"
#include "Settings/LoginSettings.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tavrick {
namespace {

TEST(LoginItem, WrittenReadBackValidAndRemoved) {
    test::TempDir folder;
    const auto file = folder.path() / "config" / "autostart" / LoginItem::fileName;
    // A path with a space, a quote, a dollar, a backslash and a percent sign.
    const QString program = QStringLiteral("/opt/My Apps/T\"a$v\\ri%ck");
    LoginItem item(file, program);
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(item.setEnabled(true), std::nullopt);
    EXPECT_TRUE(item.isEnabled());
    QFile written(QString::fromStdString(file.string()));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/opt/My Apps/T\\\\\"a\\\\$v\\\\\\\\ri%%ck\"\n"))) << qPrintable(text);

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty()) {
        ADD_FAILURE() << "desktop-file-validate is missing (scripts/setup installs desktop-file-utils)";
    } else {
        QProcess check;
        check.start(validator, {QString::fromStdString(file.string())});
        ASSERT_TRUE(check.waitForFinished(30000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                       << check.readAllStandardError().toStdString();
        EXPECT_TRUE(check.readAllStandardOutput().trimmed().isEmpty());
    }

    EXPECT_EQ(item.setEnabled(false), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(item.isEnabled());
    // Removing what is not there is no failure.
    EXPECT_EQ(item.setEnabled(false), std::nullopt);
}

TEST(LoginItem, WhatIsOnDiskDecides) {
    struct Case {
        const char* text;
        bool starts;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=/usr/bin/Tavrick\n", true},
        {"[Desktop Entry]\nExec=/usr/bin/Tavrick\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=/usr/bin/Tavrick\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nType=Application\n", false},
        {"[Other]\nExec=/usr/bin/Tavrick\n", false},
        {"", false},
        {"\x01\x02garbage", false},
    };
    for (const Case& c : cases) EXPECT_EQ(LoginItem::startsAtLogin(QString::fromUtf8(c.text)), c.starts) << c.text;
}

TEST(LoginToggle, ShowsTheDiskAndTheReasonOfAFailure) {
    test::TempDir folder;
    // The autostart "folder" is a file: nothing can be written below it.
    { std::ofstream(folder.path() / "autostart") << "x"; }
    LoginToggle broken(LoginItem(folder.path() / "autostart" / LoginItem::fileName, QStringLiteral("/usr/bin/T")));
    broken.box()->click();
    EXPECT_FALSE(broken.box()->isChecked());

    const auto file = folder.path() / "good" / LoginItem::fileName;
    LoginToggle toggle(LoginItem(file, QStringLiteral("/usr/bin/T")));
    EXPECT_FALSE(toggle.box()->isChecked());
    toggle.box()->click();
    EXPECT_TRUE(toggle.box()->isChecked());
    EXPECT_TRUE(std::filesystem::exists(file));
    // Removed behind its back: the next read shows it.
    std::filesystem::remove(file);
    toggle.refresh();
    EXPECT_FALSE(toggle.box()->isChecked());
}

} // namespace
} // namespace tavrick
