#pragma once

#include "Style/ThemeColor.h"
#include "Models/Remote/WatchedMac.h"
#include "Models/Remote/WatchedMacLink.h"
#include "Readings/SystemReading.h"
#include "Remote/RemoteServer.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace tavrick {

// What the Other Computers tab and its Add a Computer dialog show and do.
namespace RemoteSettingsModel {

// This machine's name on the local network ("host.local"), or none.
std::optional<std::string> localHostName();
// The addresses another machine types: the local name, then the IPv4
// addresses of the tunnel interfaces (link-local ones left out), each with
// ":port" when the listener is on another port than the usual; "–" for none.
QString addresses(const std::optional<SystemReading>& reading, const std::optional<std::string>& localName,
                  std::optional<std::uint16_t> port);
// "No computer", or every watcher's address in order, joined by ", ".
QString watchersText(const std::vector<RemoteServer::Watcher>& watchers);
// The code, or "–".
QString codeText(const std::optional<std::string>& code);
// The clipboard's content for the code: the text, marked as a secret so
// that clipboard managers keep no copy.
std::unique_ptr<QMimeData> codeMimeData(const std::optional<std::string>& code);

// The dot's colour and the short state of a watched machine's row.
ThemeColor statusColor(const WatchedMacLink::Status& status);
QString shortState(const WatchedMacLink::Status& status, const std::optional<RemoteHello>& hello);
// A name from outside, safe to show on one line: control and direction
// characters dropped, at most `limit` characters.
QString displayName(const std::string& name, int limit = 200);

// The Add a Computer form.
struct AddMacForm {
    // The option that stands for "By address…": it can never equal a name.
    static const std::string byAddressTag;

    std::optional<std::string> choice;
    std::string address;
    std::string code;

    // The code reads as a pairing code, and a machine or a non-blank
    // address is chosen.
    bool canWatch() const;
    // The record "Watch" adds, or none when it cannot.
    std::optional<WatchedMac> record() const;
    // On open: the first machine found, else "By address…".
    void opened(const std::vector<std::string>& found);
    // New names: they take the place of an empty "By address…".
    void foundChanged(const std::vector<std::string>& found);
    bool showsAddress() const { return choice == byAddressTag; }
};

// The footers of the dialog's two sections.
// `canBrowse` false: nothing can be found here (no Avahi daemon), or not yet
// (`waitsForBus`: the system bus, through which the daemon is asked, has not
// answered).
QString foundFooter(bool anyFound, bool canBrowse = true, bool waitsForBus = false);

} // namespace RemoteSettingsModel

} // namespace tavrick
