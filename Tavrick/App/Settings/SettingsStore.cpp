/*
 * Keeps settings in memory over an INI file: the constructor loads the file once, getters answer
 * from that copy, and writes change it at once while the file follows later. The boolean, number
 * and text getters try the stored value, then the registered default, both through the same
 * conversions, as an INI file gives numbers and booleans back as text. Changes gather in one batch
 * until the burst timer hands it to the writer, whose job opens a QSettings of its own. Finishing,
 * in the destructor or as the application object goes, hands over the last batch first.
 */
#include "App/Settings/SettingsStore.h"

#include "App/AppLog.h"
#include "Support/NumberParsing.h"
#include "Support/Json.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>
#include <cstdlib>
#include <set>

namespace tavrick {

namespace {

QString qKey(const std::string& key) { return QString::fromStdString(key); }

bool isNumeric(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return true;
    default: return false;
    }
}

// What a stored value reads as, for telling whether a write changed it.
QString canonical(const std::optional<QVariant>& value) {
    // The prefixes keep a missing value, bytes and text apart. Types that print alike count as
    // equal: "2" read from the file and a written 2.0 both give "s:2".
    if (!value) return QStringLiteral("-");
    if (value->typeId() == QMetaType::QByteArray) return QStringLiteral("b:") + QString::fromLatin1(value->toByteArray().toHex());
    return QStringLiteral("s:") + value->toString();
}

std::optional<double> finiteNumber(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> numberOf(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? 1.0 : 0.0;
    if (isNumeric(value)) return finiteNumber(value.toDouble());
    if (value.typeId() == QMetaType::QString) return parseFiniteNumber(value.toString().toStdString());
    return std::nullopt;
}

// Whole-number text is parsed directly, since a double holds only 53 bits: "9007199254740993"
// would come out one lower. Other values go through a double, so 2.9 gives 2 and -2.9 gives -2.
std::optional<std::int64_t> integerOf(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) {
        if (auto whole = parseWholeNumber<std::int64_t>(value.toString().toStdString())) return whole;
    } else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
        return value.toLongLong();
    }
    const auto number = numberOf(value);
    // Cut towards zero, only when the result fits (2^63 itself does not).
    if (!number || *number >= 9223372036854775808.0 || *number < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(*number));
}

// Accepts exactly "true" and "false" around trimmed spaces, then any number, where only 0 is
// false. Other text gives nothing, which lets the caller turn to the default.
std::optional<bool> booleanOf(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text == QLatin1String("true")) return true;
        if (text == QLatin1String("false")) return false;
    }
    if (auto number = numberOf(value)) return *number != 0;
    return std::nullopt;
}

// Bytes are not read as text; they are left to `data`.
std::optional<std::string> stringOf(const QVariant& value) {
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::Bool || isNumeric(value))
        return value.toString().toStdString();
    return std::nullopt;
}

std::optional<std::vector<std::string>> listOf(const std::string& bytes) {
    try {
        const Json json = json::parse(bytes);
        if (!json.is_array()) return std::nullopt;
        std::vector<std::string> values;
        for (const auto& item : json) {
            // One item that is not a string refuses the whole list, so a caller never gets part of
            // one.
            if (!item.is_string()) return std::nullopt;
            values.push_back(item.get<std::string>());
        }
        return values;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Gives a default the form of a stored value, so one set of conversions serves both. The cast to
// qlonglong is needed where int64_t is `long`, for which QVariant's constructors are ambiguous.
QVariant variantOf(const SettingsStore::Value& value) {
    return std::visit(
        [](const auto& v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) return QString::fromStdString(v);
            else if constexpr (std::is_same_v<T, std::int64_t>) return QVariant(static_cast<qlonglong>(v));
            else return QVariant(v);
        },
        value);
}

// The stores open on the main thread, which the application object's end
// finishes: after it, no thread of theirs may still be making a QSettings.
// Never destroyed: a store kept in a static of its own goes at the very end
// of the run, after any other static.
std::set<SettingsStore*>& openStores() {
    static auto* stores = new std::set<SettingsStore*>;
    return *stores;
}

// Whether `finishOpenStores` is waiting for the present application object's end. It is cleared
// when the routine runs, so that a store opened later registers it anew.
bool& finishRegistered() {
    static bool registered = false;
    return registered;
}

void finishOpenStores() {
    finishRegistered() = false;
    // A copy: finishing a store never opens or closes one, but the set is
    // walked while the application goes.
    const std::set<SettingsStore*> stores = openStores();
    for (SettingsStore* store : stores) store->finish();
}

} // namespace

SettingsStore::SettingsStore(const std::filesystem::path& file, QObject* parent)
    : QObject(parent), file_(file), failing_(std::make_shared<std::atomic<bool>>(false)),
      writer_(std::make_unique<SerialWorker>("settings-writer")) {
    const QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
    std::error_code error;
    const bool exists = std::filesystem::exists(file, error);
    // A missing file is no failure: the store starts empty and stays writable. Something else at
    // the path, such as a directory, makes it unreadable.
    if (settings.status() != QSettings::NoError || (exists && !std::filesystem::is_regular_file(file, error))) {
        readable_ = false;
        qCWarning(logSettings) << "The settings file" << QString::fromStdString(file.string())
                               << "cannot be read: every setting has its default";
    } else {
        for (const QString& key : settings.allKeys()) {
            if (key.isEmpty()) continue;
            QVariant value = settings.value(key);
            if (value.isValid()) values_.emplace(key, std::move(value));
        }
    }
    burst_.setSingleShot(true);
    // Counted from a burst's first change and not restarted by later ones, so steady changes
    // cannot keep putting off the write.
    burst_.setInterval(writeDelayMs);
    connect(&burst_, &QTimer::timeout, this, &SettingsStore::handOff);
    openStores().insert(this);
    // Routines added this way run once, as the application object goes; one
    // is added again for a later application object.
    if (!finishRegistered()) {
        finishRegistered() = true;
        qAddPostRoutine(&finishOpenStores);
    }
}

SettingsStore::~SettingsStore() {
    // Leaves the set first, so that `finishOpenStores` cannot reach a store that is gone.
    openStores().erase(this);
    finish();
}

// The hand-off must come first, or changes still waiting for the timer would miss the writer. This
// can run twice for one store: at the application's end and again in the destructor.
void SettingsStore::finish() {
    handOff();
    writer_->finish();
}

void SettingsStore::handOff() {
    burst_.stop();
    if (unwritten_.empty()) return;
    // The job owns its batch and shares only the failure flag, so it touches no member of the
    // store from the writer's side. The exchange leaves `unwritten_` empty for the next burst. As
    // the batch is keyed, values 1, 2 and 3 set for one key in a burst become a single write of 3.
    writer_->post(
        [file = QString::fromStdString(file_.string()), changes = std::exchange(unwritten_, {}), failing = failing_] {
            QSettings settings(file, QSettings::IniFormat);
            for (const auto& [key, value] : changes) {
                if (value)
                    settings.setValue(key, *value);
                else
                    settings.remove(key);
            }
            // The status is read after the sync, which is when the file is written and an error
            // shows.
            settings.sync();
            const bool failed = settings.status() != QSettings::NoError;
            // Logs only when the outcome changes: three failed batches in a row give one warning,
            // and the next success one message.
            if (failing->exchange(failed) != failed) {
                if (failed)
                    qCWarning(logSettings) << "The settings could not be written";
                else
                    qCInfo(logSettings) << "The settings are written again";
            }
        });
}

// Blocks the caller until the writer has worked off what was posted, without waiting for the burst
// timer.
void SettingsStore::flush() {
    handOff();
    writer_->wait();
}

// Both parts are needed: a change waits in `unwritten_` until the timer fires, and then only the
// writer knows of it.
bool SettingsStore::isWriting() const {
    return !unwritten_.empty() || !writer_->idle();
}

std::filesystem::path SettingsStore::defaultFile() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::filesystem::path(config.toStdString()) / "Tavrick" / "Tavrick.conf";
}

// A later call replaces the defaults of the keys it names and keeps the others.
void SettingsStore::registerDefaults(const std::map<std::string, Value>& defaults) {
    for (const auto& [key, value] : defaults) defaults_[key] = value;
}

// Registered defaults do not count, while a stored value of an unsuitable type does.
bool SettingsStore::contains(const std::string& key) const { return stored(key).has_value(); }

std::optional<QVariant> SettingsStore::stored(const std::string& key) const {
    if (!readable_) return std::nullopt;
    const auto found = values_.find(qKey(key));
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

const SettingsStore::Value* SettingsStore::registered(const std::string& key) const {
    auto found = defaults_.find(key);
    return found == defaults_.end() ? nullptr : &found->second;
}

// A stored value that does not convert is passed over like a missing one, and the default answers.
// The other getters with a default follow the same order.
std::optional<bool> SettingsStore::boolean(const std::string& key) const {
    if (auto value = stored(key))
        if (auto result = booleanOf(*value)) return result;
    if (const Value* fallback = registered(key)) return booleanOf(variantOf(*fallback));
    return std::nullopt;
}

std::optional<std::int64_t> SettingsStore::integer(const std::string& key) const {
    if (auto value = stored(key))
        if (auto result = integerOf(*value)) return result;
    if (const Value* fallback = registered(key)) return integerOf(variantOf(*fallback));
    return std::nullopt;
}

// For example, "fast" stored under "updateInterval" is no number, so the registered 2.0 is
// returned.
std::optional<double> SettingsStore::number(const std::string& key) const {
    if (auto value = stored(key))
        if (auto result = numberOf(*value)) return result;
    if (const Value* fallback = registered(key)) return numberOf(variantOf(*fallback));
    return std::nullopt;
}

std::optional<std::string> SettingsStore::string(const std::string& key) const {
    if (auto value = stored(key))
        if (auto result = stringOf(*value)) return result;
    if (const Value* fallback = registered(key)) return stringOf(variantOf(*fallback));
    return std::nullopt;
}

// Answers only for stored bytes: text under the key gives nothing, and registered defaults are not
// consulted. The explicit length keeps zero bytes inside the data.
std::optional<std::string> SettingsStore::data(const std::string& key) const {
    auto value = stored(key);
    if (!value || value->typeId() != QMetaType::QByteArray) return std::nullopt;
    const QByteArray bytes = value->toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::optional<std::vector<std::string>> SettingsStore::stringList(const std::string& key) const {
    auto bytes = data(key);
    if (!bytes) return std::nullopt;
    return listOf(*bytes);
}

// The one way in for all setters and `remove`; an invalid variant means removal.
void SettingsStore::write(const std::string& key, const QVariant& value) {
    if (!readable_) {
        // Writing would replace a file we could not read with this one value.
        qCDebug(logSettings) << "Not writing" << qKey(key) << "to an unreadable settings file";
        return;
    }
    const QString name = qKey(key);
    // Must be taken before `values_` changes, as the comparison at the end needs the former value.
    const QString before = canonical(stored(key));
    if (value.isValid()) {
        values_[name] = value;
        unwritten_[name] = value;
    } else {
        values_.erase(name);
        // The empty entry tells the writer to remove the key; leaving it out would keep the old
        // value in the file.
        unwritten_[name] = std::nullopt;
    }
    // The first change of a burst starts its clock; the rest join it.
    if (!burst_.isActive()) burst_.start();
    // Sent after the memory copy has changed, so an observer that reads the key gets the new
    // value, though the file may not have it yet. Writing an equal value sends nothing.
    if (canonical(stored(key)) != before) emit valueChanged(name);
}

void SettingsStore::setBoolean(const std::string& key, bool value) { write(key, QVariant(value)); }

void SettingsStore::setInteger(const std::string& key, std::int64_t value) {
    write(key, QVariant(static_cast<qlonglong>(value)));
}

// Refuses infinities and NaN, which `numberOf` would not read back; the key then keeps its former
// value.
bool SettingsStore::setNumber(const std::string& key, double value) {
    if (!std::isfinite(value)) return false;
    write(key, QVariant(value));
    return true;
}

void SettingsStore::setString(const std::string& key, const std::string& value) {
    write(key, QVariant(QString::fromStdString(value)));
}

void SettingsStore::setData(const std::string& key, const std::string& bytes) {
    write(key, QVariant(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))));
}

// Stored as the bytes of a JSON array, the form `stringList` expects. An empty list is thus a
// stored value, distinct from a missing key.
void SettingsStore::setStringList(const std::string& key, const std::vector<std::string>& values) {
    Json array = Json::array();
    for (const auto& value : values) array.push_back(value);
    try {
        setData(key, json::write(array));
    } catch (const std::exception&) {
        // A text that is not UTF-8 cannot be stored in the list.
        qCWarning(logSettings) << "Not writing" << qKey(key) << ": a text in it is not UTF-8";
    }
}

// Afterwards the getters fall back to the registered default, if there is one.
void SettingsStore::remove(const std::string& key) { write(key, QVariant()); }

// One signal serves all keys, so each observer filters by name. The action gets no value and has
// to read the store itself; a removal triggers it too. The connection ends with `context`.
QMetaObject::Connection SettingsStore::observe(const std::string& key, const QObject* context,
                                               std::function<void()> action) {
    const QString watched = qKey(key);
    return connect(this, &SettingsStore::valueChanged, context, [watched, action = std::move(action)](const QString& changed) {
        if (changed == watched) action();
    });
}

} // namespace tavrick
