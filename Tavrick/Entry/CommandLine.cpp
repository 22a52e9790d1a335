/*
 * Checks the command line against the options the program knows and answers the ones that need
 * nothing else running. One parser is filled with the program's own options, then with Qt's, and
 * only then reads the arguments, so a name missing from those lists ends the run as an error.
 * Help, version and errors go through one print helper and give an exit status; everything else
 * comes back as an empty answer, and the caller reads the options' meaning for itself.
 */
#include "Entry/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace tavrick {

namespace {

// Writes by byte count in the locale's encoding, and flushes because the caller may leave the
// program straight after.
void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

std::optional<int> answerCommandLine(const std::vector<std::string>& arguments, const char* version) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "CommandLine", "Tavrick watches this computer's processor, memory, disks, network, sensors and power."));
    // With one dash a whole word is one option, so "-platform" means "--platform" and is not split
    // into the letters p, l, a and so on.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  //: --help on the command line
                                  QCoreApplication::translate("CommandLine", "Shows this help and exits."));
    const QCommandLineOption showVersion({QStringLiteral("v"), QStringLiteral("version")},
                                         //: --version on the command line
                                         QCoreApplication::translate("CommandLine", "Shows the version and exits."));
    parser.addOption(help);
    parser.addOption(showVersion);
    parser.addOption({QStringLiteral("show-dashboard"),
                      //: --show-dashboard on the command line; the page names follow
                      QCoreApplication::translate("CommandLine",
                                                  "Opens the dashboard, on the page named after the option: overview, "
                                                  "week, cpu, gpu, memory, disk, network, sensors, power, processes or "
                                                  "connections.")});
    parser.addOption({QStringLiteral("fan-report"),
                      //: --fan-report on the command line
                      QCoreApplication::translate("CommandLine", "Prints what is known of the fans and exits.")});
    parser.addOption({QStringLiteral("install-helper"),
                      //: --install-helper on the command line
                      QCoreApplication::translate("CommandLine",
                                                  "Installs the helper that reads fans, power and other users' "
                                                  "processes (asks for an administrator once).")});
    // Qt's own options, which the application object takes for itself.
    for (const char* name : {"platform", "display", "style", "stylesheet", "session", "qwindowgeometry", "qwindowtitle"}) {
        // The value name makes the parser take the next argument as well: in "-platform offscreen"
        // the second word belongs to the option and is no positional argument. Without these
        // entries parse() would refuse Qt's options as unknown.
        QCommandLineOption option(QLatin1String(name), {}, QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // These are plain switches: without a value name the argument after them is read on its own.
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption option(QLatin1String(name), {});
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // Positional arguments are declared for the help text alone; parse() accepts any number of
    // them, whatever they say.
    parser.addPositionalArgument(
        QStringLiteral("page"),
        //: The page name after --show-dashboard on the command line
        QCoreApplication::translate("CommandLine", "The dashboard page to open, after --show-dashboard."),
        QStringLiteral("[page]"));
    parser.addPositionalArgument(
        QStringLiteral("url"),
        //: A URL given on the command line
        QCoreApplication::translate("CommandLine",
                                    "A tavrick: URL to open, such as tavrick://dashboard/cpu."),
        QStringLiteral("[tavrick:URL]"));

    // The parser skips the first entry as the program's name, which `arguments` does not hold;
    // without it the first real argument would go unread.
    QStringList line{QStringLiteral("Tavrick")};
    for (const std::string& argument : arguments) line << QString::fromStdString(argument);
    // Without an application object the parser cannot name the program.
    const auto usage = [&parser] {
        return parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("Tavrick"));
    };
    // parse() reports a failure by returning false, where process() would end the program itself.
    // An option that lacks its value, such as a last "--platform", fails here too.
    if (!parser.parse(line)) {
        print(stderr, parser.errorText() + QLatin1Char('\n') + usage());
        return 2;
    }
    // Help is tested first, so it wins when both help and version are given.
    if (parser.isSet(help)) {
        print(stdout, usage());
        return 0;
    }
    if (parser.isSet(showVersion)) {
        print(stdout, QStringLiteral("Tavrick %1\n").arg(QLatin1String(version)));
        return 0;
    }
    return std::nullopt;
}

} // namespace tavrick
