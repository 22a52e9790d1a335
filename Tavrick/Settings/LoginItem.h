#pragma once

#include <QString>

#include <filesystem>
#include <optional>

namespace tavrick {

// Open at Login: the XDG autostart entry of Tavrick in
// $XDG_CONFIG_HOME/autostart. What is on disk is the only state: the entry
// counts as on when it exists, reads as a desktop entry, and neither hides
// itself nor is turned off for the desktop.
class LoginItem {
public:
    // The folder's entry (XDG_CONFIG_HOME defaults to ~/.config) and the
    // program the entry starts.
    LoginItem(std::filesystem::path file, QString program);
    static LoginItem standard();

    static constexpr const char* fileName = "app.oskerval.Tavrick.desktop";

    const std::filesystem::path& file() const { return file_; }
    bool isEnabled() const;
    // Writes (atomically) or removes the entry; the error a user can act on
    // when that fails, else nothing.
    std::optional<QString> setEnabled(bool enabled) const;

    // The entry's text for a program path: Exec quoted as the desktop entry
    // standard asks.
    static QString entryText(const QString& program);
    // Whether an entry's text starts the program at login.
    static bool startsAtLogin(const QString& text);

private:
    std::filesystem::path file_;
    QString program_;
};

} // namespace tavrick
