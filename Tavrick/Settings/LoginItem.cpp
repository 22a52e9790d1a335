#include "Settings/LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace tavrick {

LoginItem::LoginItem(std::filesystem::path file, QString program) : file_(std::move(file)), program_(std::move(program)) {}

LoginItem LoginItem::standard() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    const std::filesystem::path file = std::filesystem::path(config.toStdString()) / "autostart" / fileName;
    return LoginItem(file, QCoreApplication::applicationFilePath());
}

namespace {

// Exec's quoting: the argument in double quotes, with ", `, $ and \ escaped
// by a backslash; then every backslash doubled again for the string value,
// and "%" written as "%%".
QString quotedExecArgument(const QString& argument) {
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

} // namespace

QString LoginItem::entryText(const QString& program) {
    QString clean = program;
    clean.remove(u'\n');
    clean.remove(u'\r');
    QStringList lines{
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Name=Tavrick"),
        QStringLiteral("Comment=Watch the processor, memory, disks, network, sensors and power of this computer"),
        QStringLiteral("Exec=") + quotedExecArgument(clean),
        QStringLiteral("Icon=app.oskerval.Tavrick"),
        QStringLiteral("Terminal=false"),
        QStringLiteral("NoDisplay=true"),
        QStringLiteral("X-GNOME-Autostart-enabled=true"),
    };
    return lines.join(u'\n') + u'\n';
}

bool LoginItem::startsAtLogin(const QString& text) {
    bool inEntry = false;
    bool sawEntry = false;
    bool sawExec = false;
    for (const QString& raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            sawEntry = sawEntry || inEntry;
            continue;
        }
        if (!inEntry) continue;
        const auto equals = line.indexOf(u'=');
        if (equals < 0) continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true")) return false;
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")) return false;
        if (key == QLatin1String("Exec") && !value.isEmpty()) sawExec = true;
    }
    return sawEntry && sawExec;
}

bool LoginItem::isEnabled() const {
    QFile file(QString::fromStdString(file_.string()));
    if (!file.open(QIODevice::ReadOnly)) return false;
    // An autostart entry is a few hundred bytes; anything far larger is not ours.
    return startsAtLogin(QString::fromUtf8(file.read(64 * 1024)));
}

std::optional<QString> LoginItem::setEnabled(bool enabled) const {
    const QString path = QString::fromStdString(file_.string());
    if (!enabled) {
        QFile file(path);
        if (!file.exists() || file.remove()) return std::nullopt;
        //: Open at Login could not be turned off; %1 is the file, %2 the system's reason
        return QCoreApplication::translate("LoginItem", "Tavrick could not remove %1: %2.")
            .arg(path, file.errorString());
    }
    const QString folder = QString::fromStdString(file_.parent_path().string());
    if (!QDir().mkpath(folder))
        //: Open at Login could not be turned on; %1 is the autostart folder
        return QCoreApplication::translate("LoginItem", "Tavrick could not make the folder %1.").arg(folder);
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(entryText(program_).toUtf8());
        if (file.commit()) return std::nullopt;
    }
    //: Open at Login could not be turned on; %1 is the file, %2 the system's reason
    return QCoreApplication::translate("LoginItem", "Tavrick could not write %1: %2.").arg(path, file.errorString());
}

} // namespace tavrick
