#pragma once

// A private D-Bus session bus for the whole test program and, once a test
// asks for one, gnome-keyring-daemon on it with a login keyring unlocked by
// a password on its standard input. glib and Qt both take the program's
// session bus from it.

#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QProcess>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

namespace tavrick::test {

class PrivateSession {
public:
    static PrivateSession& shared();

    bool hasBus() const { return !address_.isEmpty(); }
    bool hasKeyring() const { return keyring_.state() == QProcess::Running; }
    const std::string& why() const { return why_; }

    // Starts the keyring daemon; false (with `why`) when it cannot run here.
    bool startKeyring();

    QDBusConnection connection() const;
    QDBusObjectPath defaultCollection() const;
    // Every item of this service (and of this account, when given), locked or not.
    QList<QDBusObjectPath> items(const std::string& service, const std::optional<std::string>& account) const;
    QString label(const QDBusObjectPath& item) const;
    // Unlocks the default keyring with its password, as the desktop's
    // unlock prompt would, through the keyring daemon's own interface.
    bool unlockDefault() const;
    bool lockDefault() const;
    // Stops and resumes the keyring daemon: stopped, it takes calls and
    // never answers them.
    void pauseKeyring(bool paused) const;

private:
    PrivateSession();
    ~PrivateSession();

    TempDir folder_;
    std::filesystem::path runtime_;
    QProcess bus_;
    QProcess keyring_;
    QString address_;
    std::string why_;
    bool failed_ = false;
};

} // namespace tavrick::test

#define REQUIRE_KEYRING()                                                                              \
    do {                                                                                               \
        if (!::tavrick::test::PrivateSession::shared().startKeyring())                                 \
            GTEST_SKIP() << "No Secret Service here: " << ::tavrick::test::PrivateSession::shared().why(); \
    } while (false)
