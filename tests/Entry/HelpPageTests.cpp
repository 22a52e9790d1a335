// "Tavrick Help": the page the package installs, or the build's copy beside
// a program run from its build folder, opened in the desktop's browser.

#include "Entry/CommandLine.h"
#include "Entry/HelpPage.h"
#include "TestSupport.h"

#include <QDesktopServices>
#include <QObject>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

namespace fs = std::filesystem;

TEST(HelpPage, TheBuildsCopyFirstThenTheInstalledPage) {
    test::TempDir dir;
    const fs::path program = dir.path() / "bin";
    const fs::path installed = dir.path() / "share/doc/tavrick/tavrick-help.html";
    fs::create_directories(program);
    EXPECT_EQ(HelpPage::find(program, installed), std::nullopt);
    dir.write("share/doc/tavrick/tavrick-help.html", "<html></html>");
    EXPECT_EQ(HelpPage::find(program, installed), installed);
    dir.write("bin/tavrick-help.html", "<html></html>");
    EXPECT_EQ(HelpPage::find(program, installed), program / "tavrick-help.html");
    // A folder by that name is no page.
    fs::remove(program / "tavrick-help.html");
    fs::create_directories(program / "tavrick-help.html");
    EXPECT_EQ(HelpPage::find(program, installed), installed);
}

// Takes the URLs the desktop would be asked to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

TEST(HelpPage, OpensThePageFoundInTheBrowser) {
    test::TempDir dir;
    OpenedUrls opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    const fs::path page = dir.write("bin/tavrick-help.html", "<html></html>");
    EXPECT_TRUE(HelpPage::open(dir.path() / "bin", dir.path() / "missing.html"));
    EXPECT_FALSE(HelpPage::open(dir.path() / "elsewhere", dir.path() / "missing.html"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(QString::fromStdString(page.string())));
}

// The build leaves the page beside the program, as it is in the tree, and
// every option the page names is one the program takes.
TEST(HelpPage, TheBuildsCopyIsBesideTheProgramAndNamesItsOptions) {
    const fs::path program = fs::path(TAVRICK_APP_PROGRAM).parent_path();
    const auto found = HelpPage::find(program, "/nonexistent");
    ASSERT_TRUE(found);
    const std::string text = test::readFile(*found);
    EXPECT_EQ(text, test::readFile(test::fixturePath() / "../../packaging/tavrick-help.html"));
    EXPECT_NE(text.find("<title>Tavrick Help</title>"), std::string::npos);
    const QRegularExpression option(QStringLiteral("--[a-z][a-z-]+"));
    int named = 0;
    for (const auto& match : option.globalMatch(QString::fromStdString(text))) {
        const std::string name = match.captured().toStdString();
        if (name == "--help" || name == "--version") continue; // they print and exit
        EXPECT_EQ(answerCommandLine({name}, "test"), std::nullopt) << name;
        ++named;
    }
    EXPECT_GE(named, 3);
}

} // namespace
} // namespace tavrick

#include "HelpPageTests.moc"
