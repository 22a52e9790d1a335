#pragma once

#include <QString>

#include <cstdint>
#include <map>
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
    // The entries of the environment's folders, for the user's languages.
    static const ApplicationEntries& shared();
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

} // namespace tavrick
