#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// What stands for an "application" on a desktop without a registry of them
// by pid: a process of this user whose executable an installed desktop entry
// runs. The entry gives the name the menu shows, in the user's language.
class ApplicationEntries {
public:
    // Reads the entries of these "applications" folders (earlier ones win)
    // for the languages given, most preferred first ("de_CH", "de").
    static ApplicationEntries read(const std::vector<std::string>& applicationFolders,
                                   const std::vector<std::string>& languages);
    // The user's languages as desktop entries name them, from the locale.
    static std::vector<std::string> userLanguages();

    // Parses one entry's text; none when it is no application to show.
    struct Entry {
        QString name;
        std::optional<std::string> program;
        std::optional<std::string> tryProgram;
    };
    static std::optional<Entry> parse(std::string_view text, const std::vector<std::string>& languages);

    // The application name for an executable run by a process of `uid`, when
    // that user is `ownUid` and an entry runs the executable: an entry that
    // names its program by path matches only that path, one that names it
    // by file name matches any executable of that name.
    std::optional<QString> applicationName(const std::optional<std::string>& executable,
                                           std::optional<std::uint32_t> uid, std::uint32_t ownUid) const;
    std::size_t size() const { return byPath_.size() + byName_.size(); }

private:
    std::map<std::string, QString> byPath_;
    std::map<std::string, QString> byName_;
};

// The installed entries, read once off the main thread at low priority:
// there are many small files. Until they are read there are none, and a
// caller shows what it can without them.
class ApplicationEntriesLoader {
public:
    using Read = std::function<ApplicationEntries()>;

    explicit ApplicationEntriesLoader(Read read);

    // Starts the reading, once.
    void start();
    // The entries once read, else none; starts the reading.
    const ApplicationEntries* entries();

    // The application's one loader, of the installed entries.
    static ApplicationEntriesLoader& shared();

private:
    struct State {
        std::once_flag started;
        std::atomic<bool> ready = false;
        // Written once, before `ready`.
        ApplicationEntries entries;
    };
    Read read_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace tavrick
