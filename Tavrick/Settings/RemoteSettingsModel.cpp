/*
 * Turns the readings and link states of sharing and watching into the words the tab and dialog
 * show, and decides what the Add a Computer form may hand on. Apart from asking the system for the
 * host name, the functions work only from what they are given and keep nothing between calls.
 * Listed addresses pass through displayName, as they may hold text from another machine. In the
 * form, opened() and foundChanged() move the choice, and record() alone judges it.
 */
#include "Settings/RemoteSettingsModel.h"

#include "Dashboard/Remote/RemoteMacTexts.h"
#include "Remote/PairingCode.h"
#include "Remote/RemoteWire.h"
#include "Support/Text.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QSysInfo>

namespace tavrick::RemoteSettingsModel {

std::optional<std::string> localHostName() {
    std::string host = QSysInfo::machineHostName().toStdString();
    // Cut at the first dot, so "desk.lan" gives "desk.local" and a host already called
    // "desk.local" does not end in ".local" twice.
    if (const auto dot = host.find('.'); dot != std::string::npos) host.resize(dot);
    // Tested after the cut, so "localhost.localdomain" is refused too: that name would lead
    // another machine back to itself.
    if (host.empty() || host == "localhost") return std::nullopt;
    return host + ".local";
}

QString addresses(const std::optional<SystemReading>& reading, const std::optional<std::string>& localName,
                  std::optional<std::uint16_t> port) {
    std::vector<std::string> entries;
    if (localName && !localName->empty()) entries.push_back(*localName);
    if (reading && reading->network) {
        for (const auto& interface : reading->network->interfaces) {
            // Local discovery does not cross a VPN, so the name above may not be found there; a
            // tunnel's number is listed beside it.
            if (interface.kind != InterfaceKind::tunnel) continue;
            for (const auto& address : interface.addresses) {
                if (address.find('.') == std::string::npos || address.rfind("169.254.", 0) == 0) continue;
                entries.push_back(address);
            }
        }
    }
    if (entries.empty()) return QStringLiteral("–");
    QStringList texts;
    for (const auto& entry : entries) {
        QString text = displayName(entry);
        if (port && *port != RemoteWire::port) text += u':' + QString::number(*port);
        texts << text;
    }
    return texts.join(QStringLiteral(", "));
}

QString watchersText(const std::vector<RemoteServer::Watcher>& watchers) {
    if (watchers.empty())
        //: The "Watching now" row of Settings ▸ Other Computers when no other machine watches this one
        return QCoreApplication::translate("RemoteSettings", "No computer");
    QStringList texts;
    for (const auto& watcher : watchers) texts << displayName(watcher.address);
    return texts.join(QStringLiteral(", "));
}

QString codeText(const std::optional<std::string>& code) {
    if (!code || code->empty()) return QStringLiteral("–");
    return QString::fromStdString(*code);
}

std::unique_ptr<QMimeData> codeMimeData(const std::optional<std::string>& code) {
    auto data = std::make_unique<QMimeData>();
    // Without a code the text is empty, not the "–" that codeText shows, so the dash can't be
    // pasted as a code.
    data->setText(code ? QString::fromStdString(*code) : QString());
    // Klipper and the clipboard managers that follow it keep no history of
    // content so marked.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    return data;
}

ThemeColor statusColor(const WatchedMacLink::Status& status) { return RemoteMac::statusColor(status); }

QString shortState(const WatchedMacLink::Status& status, const std::optional<RemoteHello>& hello) {
    return RemoteMac::shortState(status, hello);
}

QString displayName(const std::string& name, int limit) { return RemoteMac::oneLine(name, limit); }

// The length is given because the text starts with a null character: built from the literal alone,
// the string would end there and be empty. The null and the seven letters make 8.
const std::string AddMacForm::byAddressTag = std::string("\0address", 8);

namespace {
std::string trimmedSpacesAndTabs(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}
} // namespace

// Asks record() itself, so the button's state and what is added can't disagree.
bool AddMacForm::canWatch() const { return record().has_value(); }

std::optional<WatchedMac> AddMacForm::record() const {
    // The normalized code serves only as a test here. The record carries no code, so the caller
    // takes it from the form.
    if (!PairingCode::normalize(code) || !choice) return std::nullopt;
    // The tag is ruled out before the choice is used as a name; otherwise it would be recorded as
    // a machine that was found.
    if (*choice == byAddressTag) {
        const std::string typed = trimmedSpacesAndTabs(address);
        if (typed.empty()) return std::nullopt;
        return WatchedMac::typed(typed);
    }
    return WatchedMac::found(*choice);
}

void AddMacForm::opened(const std::vector<std::string>& found) {
    // A choice made earlier is kept, even when it is not among the names found now.
    if (choice) return;
    choice = found.empty() ? byAddressTag : found.front();
}

void AddMacForm::foundChanged(const std::vector<std::string>& found) {
    // One typed character, even a space, holds the choice at the address, so a late discovery
    // doesn't take the field away while someone types. A chosen name is left alone too.
    if (choice == byAddressTag && address.empty() && !found.empty()) choice = found.front();
}

QString foundFooter(bool anyFound, bool canBrowse, bool waitsForBus) {
    // Must come before the plain !canBrowse case, which would blame a stopped service while the
    // bus is merely late.
    if (!canBrowse && waitsForBus)
        //: Under the choices of Add a Computer while the system bus, through which others are looked for, has not
        //: answered
        return QCoreApplication::translate(
            "AddRemoteMac",
            "Finding computers on this network waits for the system bus, which hasn't answered yet: meanwhile give the "
            "address the other computer shows in its Settings ▸ Other Computers.");
    if (!canBrowse)
        //: Under the choices of Add a Computer when this machine cannot look for others (the Avahi service is not running)
        return QCoreApplication::translate(
            "AddRemoteMac",
            "Computers on this network can't be found from here: the Avahi service isn't running. Give the address the "
            "other computer shows in its Settings ▸ Other Computers.");
    if (anyFound)
        //: Under the list of machines found in Add a Computer
        return QCoreApplication::translate(
            "AddRemoteMac",
            "Computers on this network that let others watch them. A VPN such as Tailscale carries no local "
            "discovery (Avahi): give the address the other computer shows in its Settings ▸ Other Computers.");
    //: Under the list of machines found in Add a Computer, when none was found
    return QCoreApplication::translate("AddRemoteMac",
                                       "No computer on this network lets others watch it yet: turn it on there, in "
                                       "Tavrick's Settings ▸ Other Computers.");
}

} // namespace tavrick::RemoteSettingsModel
