#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include "Support/SerialWorker.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <string>
#include <vector>

namespace tavrick {

// The user's settings: one key a setting in an INI file
// ($XDG_CONFIG_HOME/Tavrick/Tavrick.conf), with registered defaults that
// live in memory only and answer while the user has stored nothing.
//
// Reads are typed and tell an absent key from 0, false or "": a key that is
// not stored, or whose stored value cannot be read as the type asked for,
// answers its registered default, and nothing when it has none. The file is
// read once, when the store opens; every read goes to the store's content
// (never cached by callers), so a value written by the settings window
// counts at the next read.
//
// Writes change the content at once and reach the file later, on a thread
// of their own: the changes of a burst (`writeDelayMs` from the first) are
// written and synced together, so the interface thread never waits for the
// disk. The store writes what is left when it goes or the application object
// goes, whichever comes first (the end of the run), or on flush(); a crash
// loses at most the last burst.
//
// JSON blobs and other byte strings are kept byte for byte (`data`); string
// lists are kept as a JSON array of strings in such a blob. Every write that
// changes what a key reads emits `valueChanged` with that key.
//
// Used on the main thread.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    // The registered default of a key: one of these types.
    using Value = std::variant<bool, std::int64_t, double, std::string>;

    // How long the changes of a burst are gathered before they are written.
    static constexpr int writeDelayMs = 400;

    explicit SettingsStore(const std::filesystem::path& file, QObject* parent = nullptr);
    // Writes what is not written yet, and waits for it.
    ~SettingsStore() override;

    // $XDG_CONFIG_HOME/Tavrick/Tavrick.conf (XDG_CONFIG_HOME defaults to ~/.config).
    static std::filesystem::path defaultFile();

    const std::filesystem::path& file() const { return file_; }
    // Whether the file could be read when the store was opened (a missing
    // file reads well: it is simply empty).
    bool isReadable() const { return readable_; }

    // Registers defaults (in memory only; later registrations of a key win).
    void registerDefaults(const std::map<std::string, Value>& defaults);

    // Whether the user stored a value under the key (defaults do not count).
    bool contains(const std::string& key) const;

    std::optional<bool> boolean(const std::string& key) const;
    // A whole number; a stored decimal number is cut towards zero when it
    // fits, like a number read as an integer anywhere else.
    std::optional<std::int64_t> integer(const std::string& key) const;
    // Finite numbers only.
    std::optional<double> number(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    // The exact bytes stored by `setData`.
    std::optional<std::string> data(const std::string& key) const;
    std::optional<std::vector<std::string>> stringList(const std::string& key) const;

    // Conveniences with a value for the absent case.
    bool boolean(const std::string& key, bool fallback) const { return boolean(key).value_or(fallback); }
    double number(const std::string& key, double fallback) const { return number(key).value_or(fallback); }

    void setBoolean(const std::string& key, bool value);
    void setInteger(const std::string& key, std::int64_t value);
    // Refuses (does nothing, answers false) a number that is not finite.
    bool setNumber(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);
    void setData(const std::string& key, const std::string& bytes);
    void setStringList(const std::string& key, const std::vector<std::string>& values);
    // Forgets the user's value; the key reads its default again.
    void remove(const std::string& key);

    // Calls `action` after every change of the key, while `context` lives.
    QMetaObject::Connection observe(const std::string& key, const QObject* context, std::function<void()> action);

    // Writes the changes not written yet and returns once they are on disk.
    void flush();
    // Whether changes wait to be written (or are being written).
    bool isWriting() const;
    // Writes the changes not written yet and ends the writer's thread; later
    // changes are written by the caller. Done when the application object
    // goes (QSettings must not be made after it), and when the store goes.
    void finish();

signals:
    void valueChanged(const QString& key);

private:
    std::optional<QVariant> stored(const std::string& key) const;
    const Value* registered(const std::string& key) const;
    void write(const std::string& key, const QVariant& value);
    // Hands the changes gathered so far to the writer.
    void handOff();

    std::filesystem::path file_;
    bool readable_ = true;
    std::map<std::string, Value> defaults_;
    // What the file holds, with this run's changes.
    std::map<QString, QVariant> values_;
    // Changed keys not handed to the writer yet: the new value, or none
    // when the key was removed.
    std::map<QString, std::optional<QVariant>> unwritten_;
    QTimer burst_;
    // Whether the last write failed; shared with the writer.
    std::shared_ptr<std::atomic<bool>> failing_;
    std::unique_ptr<SerialWorker> writer_;
};

} // namespace tavrick
