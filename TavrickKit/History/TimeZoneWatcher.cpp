/*
 * Keeps the process's default ICU time zone in step with the system's. News comes two ways: a
 * property change from a D-Bus service, and directory changes in /etc, which are filtered by
 * comparing a stamp of two entries. Both lead to follow, which sets the default and emits changed
 * when the zone really differs. Nothing is watched until start runs; attach can supply a bus
 * before or after it. A zone pinned at construction turns all of this off.
 */
#include "History/TimeZoneWatcher.h"

#include "History/GregorianCalendar.h"
#include "Support/Log.h"

#include <QFileSystemWatcher>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <sys/stat.h>

#include <memory>

namespace tavrick {

namespace {

const QString service = QStringLiteral("org.freedesktop.timedate1");
const QString path = QStringLiteral("/org/freedesktop/timedate1");
const QString zoneProperty = QStringLiteral("Timezone");
constexpr std::string_view localtime = "/etc/localtime";
constexpr std::string_view timezoneFile = "/etc/timezone";

// Zone names are short; anything longer names none.
constexpr std::size_t zoneLimit = 256;

std::optional<std::string> knownZone(std::string zone) {
    if (zone.empty() || zone.size() > zoneLimit || !GregorianCalendar::isKnownTimeZone(zone)) return std::nullopt;
    return zone;
}

// What identifies an entry as it stands: a replaced link or file is a new
// inode, one written in place has a new time or size; a missing one is "-".
std::string entryStamp(const std::filesystem::path& entry) {
    struct stat status {};
    // lstat describes the link itself, where stat would describe the zone file it points to.
    if (::lstat(entry.c_str(), &status) != 0) return "-";
    return std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino) + ':' +
           std::to_string(status.st_mtim.tv_sec) + '.' + std::to_string(status.st_mtim.tv_nsec) + ':' +
           std::to_string(status.st_ctim.tv_sec) + '.' + std::to_string(status.st_ctim.tv_nsec) + ':' +
           std::to_string(status.st_size);
}

// "/usr/share/zoneinfo/Europe/Berlin" (or "../usr/share/zoneinfo/posix/…")
// names Europe/Berlin.
std::optional<std::string> zoneOfLink(const std::string& target) {
    constexpr std::string_view folder = "zoneinfo/";
    // The last "zoneinfo/" counts. For "../usr/share/zoneinfo/posix/Europe/Berlin" the text after
    // it is "posix/Europe/Berlin", and dropping the variant leaves "Europe/Berlin".
    const auto at = target.rfind(folder);
    if (at == std::string::npos) return std::nullopt;
    std::string zone = target.substr(at + folder.size());
    for (std::string_view variant : {"posix/", "right/"})
        if (zone.starts_with(variant)) zone.erase(0, variant.size());
    return knownZone(std::move(zone));
}

// Aliases of one zone map to the same id and so can be compared; an id ICU cannot resolve stands
// for itself.
icu::UnicodeString canonical(const std::string& zone) {
    const icu::UnicodeString id = icu::UnicodeString::fromUTF8(zone);
    icu::UnicodeString out;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(id, out, status);
    return U_SUCCESS(status) ? out : id;
}

} // namespace

TimeZoneWatcher::TimeZoneWatcher(FileSystemRoot root, QDBusConnection bus, std::optional<std::string> pinned,
                                 QObject* parent)
    : QObject(parent), root_(std::move(root)), bus_(std::move(bus)), pinned_(std::move(pinned)) {}

TimeZoneWatcher::~TimeZoneWatcher() = default;

// A TZ that points at /etc/localtime follows the system and so pins nothing. Any other set value
// pins, even an empty one, because the first test asks only whether the variable is present.
std::optional<std::string> TimeZoneWatcher::pinnedByEnvironment() {
    if (!qEnvironmentVariableIsSet("TZ")) return std::nullopt;
    const std::string zone = qEnvironmentVariable("TZ").toStdString();
    if (zone == ":/etc/localtime" || zone == "/etc/localtime") return std::nullopt;
    return zone;
}

void TimeZoneWatcher::attach(QDBusConnection bus) {
    if (bus_.isConnected()) return;
    bus_ = std::move(bus);
    // files_ exists once start has run without a pin. Before that, connecting is left to start, so
    // the signal is not connected twice.
    if (files_ && bus_.isConnected()) listen();
}

void TimeZoneWatcher::listen() {
    bus_.connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                 this, SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
}

void TimeZoneWatcher::start() {
    if (pinned_) {
        qCDebug(logApp, "The time zone is set in the environment (TZ=%s): the system's is not followed",
                pinned_->c_str());
        return;
    }
    // files_ doubles as the mark that start has already run, so a second call does nothing.
    if (files_) return;
    if (bus_.isConnected())
        listen();
    else
        qCDebug(logApp, "No system bus: the time zone is followed through /etc alone");
    // The link is replaced, not written to: the folder tells of it, and of
    // everything else that happens in /etc.
    files_ = new QFileSystemWatcher(this);
    const QString folder = QString::fromStdString(root_.path("/etc").string());
    if (root_.exists("/etc")) files_->addPath(folder);
    connect(files_, &QFileSystemWatcher::directoryChanged, this, &TimeZoneWatcher::etcChanged);
    // Read after the watch is in place, so a change made in between is not missed.
    refresh();
}

std::string TimeZoneWatcher::stampOfEntries() const {
    return entryStamp(root_.path(localtime)) + ' ' + entryStamp(root_.path(timezoneFile));
}

void TimeZoneWatcher::etcChanged() {
    // /etc changes for many unrelated reasons; an unchanged stamp spares the zone lookup.
    if (stampOfEntries() != stamp_) refresh();
}

std::optional<std::string> TimeZoneWatcher::systemZone() const {
    // The link comes first, then the text file; a source that names no known zone is passed over
    // for the next.
    if (const auto target = root_.readLink(localtime))
        if (auto zone = zoneOfLink(*target)) return zone;
    if (const auto line = root_.readLine(timezoneFile))
        if (auto zone = knownZone(*line)) return zone;
    // ICU looks at the running host, not at root_, so its answer would not describe any other
    // root.
    if (!root_.isSystemRoot()) return std::nullopt;
    // A copied file instead of a link: ICU finds the zone whose data it holds.
    const std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    if (!host) return std::nullopt;
    icu::UnicodeString id;
    host->getID(id);
    std::string zone;
    id.toUTF8String(zone);
    return knownZone(std::move(zone));
}

bool TimeZoneWatcher::refresh() {
    if (pinned_) return false;
    ++reads_;
    // Taken before the read: a change during it is seen at the next one.
    stamp_ = stampOfEntries();
    const std::optional<std::string> zone = systemZone();
    return zone && follow(*zone);
}

void TimeZoneWatcher::onPropertiesChanged(const QString& interface, const QVariantMap& changedProperties,
                                          const QStringList& invalidated) {
    if (interface != service || pinned_) return;
    if (const auto found = changedProperties.find(zoneProperty); found != changedProperties.end()) {
        // Checked like any text from outside: only a zone ICU knows is taken.
        if (const auto zone = knownZone(found->toString().toStdString())) follow(*zone);
        return;
    }
    // The signal may list a property as invalidated without its new value; the zone is then read
    // from the system's files.
    if (invalidated.contains(zoneProperty)) refresh();
}

bool TimeZoneWatcher::follow(const std::string& zone) {
    if (canonical(zone) == canonical(GregorianCalendar::currentTimeZone())) return false;
    // adoptDefault takes ownership of the new zone. It runs before changed is emitted, so slots
    // already see the new default.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    qCInfo(logApp, "The time zone is now %s", zone.c_str());
    emit changed();
    return true;
}

} // namespace tavrick
