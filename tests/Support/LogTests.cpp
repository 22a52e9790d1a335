#include "Support/Log.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace tavrick {
namespace {

// Run by the test below as a program of its own, with the environment it
// sets: quiets the debug lines as a program does at its start, then says
// which categories would write theirs.
TEST(LogRole, SaysWhichDebugLinesAreOn) {
    if (!std::getenv("TAVRICK_LOG_ROLE")) GTEST_SKIP() << "only run as a program of its own by the log tests";
    quietDebugLines();
    std::cout << "remote debug " << logRemote().isDebugEnabled() << "\n"
              << "app debug " << logApp().isDebugEnabled() << "\n"
              << "remote info " << logRemote().isInfoEnabled() << "\n"
              << "app warning " << logApp().isWarningEnabled() << std::endl;
}

// A program writes no debug line of ours unless asked to, and the rules of
// the environment still ask for them.
TEST(Log, DebugLinesAreOffUnlessTheEnvironmentTurnsThemOn) {
    struct Case {
        const char* name;
        const char* rules;
        const char* said;
    };
    const Case cases[] = {
        {"nothing asked", nullptr, "remote debug 0\napp debug 0\nremote info 1\napp warning 1\n"},
        {"the link's asked for", "app.oskerval.Tavrick.Remote.debug=true",
         "remote debug 1\napp debug 0\nremote info 1\napp warning 1\n"},
        {"all asked for", "app.oskerval.*.debug=true", "remote debug 1\napp debug 1\nremote info 1\napp warning 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess child;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TAVRICK_LOG_ROLE"), QStringLiteral("1"));
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        environment.remove(QStringLiteral("QT_LOGGING_CONF"));
        if (c.rules) environment.insert(QStringLiteral("QT_LOGGING_RULES"), QString::fromLatin1(c.rules));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=LogRole.SaysWhichDebugLinesAreOn")});
        ASSERT_TRUE(child.waitForFinished(120000));
        ASSERT_EQ(child.exitCode(), 0);
        const std::string out = child.readAllStandardOutput().toStdString();
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
    }
}

} // namespace
} // namespace tavrick
