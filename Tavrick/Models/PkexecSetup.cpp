#include "Models/PkexecSetup.h"

#include "Support/Text.h"

#include <QCoreApplication>
#include <QCoro/QCoroProcess>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace tavrick {

namespace {

std::string setupSentence(const QString& text) {
    return text.toStdString();
}

// The last line with something on it, cut to a length a settings row can
// show: the sentence a setup ends on.
std::string lastLineOfSetup(const std::string& text) {
    const QStringList lines = QString::fromStdString(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString trimmed = line->trimmed();
        if (!trimmed.isEmpty()) return trimmed.left(400).toStdString();
    }
    return {};
}

// pkexec's own words when it refuses, as opposed to the setup's: they open
// its messages and those of the authentication agent it starts.
bool saidByPkexec(const std::string& line) {
    return line.empty() || startsWith(line, "Error executing command as another user") ||
           startsWith(line, "Error getting authority") || startsWith(line, "pkexec") ||
           startsWith(line, "This incident has been reported") || startsWith(line, "polkit-agent-helper-1") ||
           startsWith(line, "==== AUTHENTICATION");
}

} // namespace

HelperSetupProgram::Result PkexecSetup::outcome(const std::string& action, int exitCode,
                                                const std::string& standardError) {
    if (exitCode == 0) return {true, {}};
    const std::string line = lastLineOfSetup(standardError);
    // pkexec ends with 126 when the password prompt was dismissed and 127
    // when it did not authorise the run (a wrong password, no agent to ask,
    // no polkit): the setup never ran and nothing changed. The same codes
    // from the setup itself come with its own sentence.
    if ((exitCode == 126 || exitCode == 127) && saidByPkexec(line)) {
        if (exitCode == 126)
            //: Why "Install…" or "Remove" in Settings ▸ General did nothing: the password prompt was closed
            return {false, setupSentence(QCoreApplication::translate(
                               "HelperClient", "Authentication was dismissed: nothing was changed."))};
        if (standardError.find("No authentication agent") != std::string::npos)
            //: Why "Install…" or "Remove" in Settings ▸ General did nothing: the desktop runs no program that
            //: asks for passwords
            return {false, setupSentence(QCoreApplication::translate(
                               "HelperClient", "No authentication agent is running to ask for an administrator's "
                                               "password: nothing was changed."))};
        if (standardError.find("Error getting authority") != std::string::npos)
            //: Why "Install…" or "Remove" in Settings ▸ General did nothing: polkit (a name), which decides who
            //: may, does not answer
            return {false, setupSentence(QCoreApplication::translate(
                               "HelperClient",
                               "polkit is not running, so no administrator's password can be asked for: nothing was "
                               "changed."))};
        if (action == "uninstall")
            //: Why "Remove" in Settings ▸ General did nothing: the password was wrong or the user may not
            return {false, setupSentence(QCoreApplication::translate(
                               "HelperClient",
                               "Not authorised: removing Tavrick's helper needs an administrator's password."))};
        //: Why "Install…" in Settings ▸ General did nothing: the password was wrong or the user may not
        return {false,
                setupSentence(QCoreApplication::translate(
                    "HelperClient", "Not authorised: installing Tavrick's helper needs an administrator's password."))};
    }
    if (!line.empty()) return {false, line};
    //: Why "Install…" or "Remove" in Settings ▸ General failed when the setup program said nothing; %1 is its
    //: exit status
    return {false,
            setupSentence(
                QCoreApplication::translate("HelperClient", "The helper's setup ended with status %1.").arg(exitCode))};
}

std::string PkexecSetup::missingText(const std::string& action, const std::filesystem::path& pkexec) {
    const QString text =
        action == "uninstall"
            //: Why "Remove" in Settings ▸ General failed; %1 is the program's path. "pkexec" and the command stay
            //: as they are
            ? QCoreApplication::translate("HelperClient",
                                          "Tavrick's helper can't be removed: %1, which asks for an administrator's "
                                          "password, is missing. Install the package \"pkexec\" (sudo apt install "
                                          "pkexec).")
            //: Why "Install…" in Settings ▸ General failed; %1 is the program's path. "pkexec" and the command
            //: stay as they are
            : QCoreApplication::translate("HelperClient",
                                          "Tavrick's helper can't be installed: %1, which asks for an "
                                          "administrator's password, is missing. Install the package \"pkexec\" "
                                          "(sudo apt install pkexec).");
    return setupSentence(text.arg(QString::fromStdString(pkexec.string())));
}

QCoro::Task<HelperSetupProgram::Result> PkexecSetup::run(std::string action) const {
    // Taken before the first wait: the caller's copy need not outlive it.
    const PkexecSetup self = *this;
    const QString pkexecPath = QString::fromStdString(self.pkexec.string());
    // A program that cannot start never finishes: say so at once.
    if (::access(self.pkexec.c_str(), X_OK) != 0)
        co_return HelperSetupProgram::Result{false, missingText(action, self.pkexec)};
    const HelperSetupProgram setup = HelperSetupProgram::find(self.programFolder, self.installedSetup);
    if (!setup.path) co_return HelperSetupProgram::Result{false, setup.error};

    QProcess process;
    process.setProgram(pkexecPath);
    process.setArguments({QString::fromStdString(setup.path->string()), QString::fromStdString(action)});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    if (!co_await qCoro(process).start()) {
        //: Why "Install…" or "Remove" in Settings ▸ General failed; %1 is the program's path, %2 the system's reason
        const QString text = QCoreApplication::translate("HelperClient", "%1 could not be started: %2");
        co_return HelperSetupProgram::Result{false, setupSentence(text.arg(pkexecPath, process.errorString()))};
    }
    if (process.state() != QProcess::NotRunning && !co_await qCoro(process).waitForFinished(self.timeout)) {
        process.kill();
        //: Why "Install…" or "Remove" in Settings ▸ General failed: the password prompt stayed open for minutes
        co_return HelperSetupProgram::Result{
            false, setupSentence(QCoreApplication::translate(
                       "HelperClient", "No administrator's password was given in time: nothing was changed."))};
    }
    const std::string standardError = QString::fromUtf8(process.readAllStandardError()).toStdString();
    if (process.exitStatus() != QProcess::NormalExit)
        //: Why "Install…" or "Remove" in Settings ▸ General failed: the setup program crashed
        co_return HelperSetupProgram::Result{
            false,
            setupSentence(QCoreApplication::translate("HelperClient", "The helper's setup stopped before it ended."))};
    co_return outcome(action, process.exitCode(), standardError);
}

} // namespace tavrick
