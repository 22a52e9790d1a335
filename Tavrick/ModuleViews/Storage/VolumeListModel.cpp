/*
 * Turns a system reading into the texts, colours and bar segments that a list of mounted volumes
 * shows. make() walks the reading's volumes and fills a row for each with the static helpers,
 * which work from their argument alone. The bar and the legend both draw on used() and
 * purgeable(), so their amounts rest on the same subtraction. Names, paths and formats pass
 * through outsideText before they are shown, while the raw URL stays as the row's id.
 * accessibleView() works from the finished rows and needs no reading.
 */
#include "ModuleViews/Storage/VolumeListModel.h"

#include "Components/Formatting/OutsideText.h"
#include "Components/Formatting/ValueFormat.h"
#include "Components/Style/Palette.h"
#include "Readings/QuantityBounds.h"
#include "Support/Text.h"

#include <QCoreApplication>

#include <algorithm>

namespace tavrick {

namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit; mountPath() relies on the sign to
// tell an escape from a plain percent sign.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isOneOf(const std::string& value, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return value == name; });
}

} // namespace

std::int64_t VolumeListModel::used(const VolumeReading& volume) {
    std::int64_t result = 0;
    // The builtin reports overflow, where a plain signed subtraction would be undefined behaviour.
    // A total of 500 with 120 available gives 380; with 600 available the result is -100 and
    // becomes 0.
    if (__builtin_sub_overflow(volume.total, volume.available, &result) || result < 0) return 0;
    return result;
}

std::int64_t VolumeListModel::purgeable(const VolumeReading& volume) {
    std::int64_t result = 0;
    if (__builtin_sub_overflow(volume.available, volume.free, &result) || result < 0) return 0;
    return result;
}

ThemeColor VolumeListModel::usageColor(const VolumeReading& volume) {
    // Returning here keeps a size of zero out of the division below. The limits belong to the
    // higher colour: 300 used of 500 is a share of 0.6 and already yellow.
    if (volume.total < 1) return {ColorName::green};
    const double share = static_cast<double>(used(volume)) / static_cast<double>(volume.total);
    if (share < 0.6) return {ColorName::green};
    if (share < 0.85) return {ColorName::yellow};
    return {ColorName::red};
}

std::vector<VolumeListModel::LegendItem> VolumeListModel::legend(const VolumeReading& volume) {
    std::vector<LegendItem> items;
    //: Legend label of a volume's space in use
    items.push_back({QCoreApplication::translate("VolumeList", "Used"),
                     formatDecimalBytes(static_cast<double>(used(volume))), usageColor(volume)});
    // Left out at zero, so a legend has either two or three items.
    if (purgeable(volume) > 0)
        //: Legend label of the space the system can free when it needs room
        items.push_back({QCoreApplication::translate("VolumeList", "Purgeable"),
                         formatDecimalBytes(static_cast<double>(purgeable(volume))), Palette::purgeable});
    //: Legend label of a volume's space not in use
    items.push_back({QCoreApplication::translate("VolumeList", "Free"),
                     formatDecimalBytes(static_cast<double>(volume.free)), ThemeColor{ColorName::secondary, 0.4}});
    return items;
}

VolumeListModel::Icon VolumeListModel::icon(const VolumeReading& volume) {
    // The format is compared in lower case and before the flags, so a network share or a disc
    // keeps its own icon even when it is ejectable. A volume without a format is judged by its
    // flags alone.
    const std::string format = lowercased(volume.format.value_or(std::string()));
    if (isOneOf(format, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "sshfs", "9p", "afs", "ceph",
                         "glusterfs", "fuse.rclone", "davfs", "fuse.davfs2"}))
        return {QStringLiteral("folder-remote"), QStringLiteral("network")};
    if (isOneOf(format, {"iso9660", "udf"})) return {QStringLiteral("media-optical"), QStringLiteral("opticaldisc")};
    if (volume.isEjectable || !volume.isInternal)
        return {QStringLiteral("drive-removable-media"), QStringLiteral("externaldrive")};
    return {QStringLiteral("drive-harddisk"), QStringLiteral("internaldrive")};
}

std::string VolumeListModel::mountPath(const std::string& url) {
    constexpr std::string_view scheme = "file://";
    std::string_view text(url);
    // A text without the scheme goes back as it came, with neither escapes decoded nor trailing
    // slashes removed.
    if (text.substr(0, scheme.size()) != scheme) return url;
    std::string_view rest = text.substr(scheme.size());
    const auto slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Both digits must lie inside the text, so a cut-off "%2" or a malformed "%zz" is copied
        // as it stands. "%20" gives 2 * 16 + 0 = 32, a space; the loop's own step then passes the
        // last digit.
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            path += static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

QString VolumeListModel::revealText() {
    //: The context-menu item of a volume: opens the file manager with the volume selected
    return QCoreApplication::translate("VolumeList", "Show in File Manager");
}

VolumeListModel VolumeListModel::make(const std::optional<SystemReading>& reading, bool isRemote) {
    VolumeListModel model;
    model.offersReveal = !isRemote;
    //: Title of the list of mounted volumes, on the Disks page and in the menu's Disks details
    model.title = QCoreApplication::translate("VolumeList", "Volumes");
    // Without a volume list the title is set but showsList stays false; an empty list sets
    // showsList and gives no rows.
    if (!reading || !reading->volumes) return model;
    model.showsList = true;
    model.rows.reserve(reading->volumes->size());
    for (const VolumeReading& volume : *reading->volumes) {
        Row row;
        row.id = volume.url;
        row.path = outsideText(mountPath(volume.url), 4096);
        row.name = outsideText(volume.name);
        row.icon = icon(volume);
        //: Beside a volume's name: its available space, such as 120 GB
        row.freeText = QCoreApplication::translate("VolumeList", "%1 free")
                           .arg(formatDecimalBytes(static_cast<double>(volume.available)));
        // Space no volume has (negative, or a counter that wrapped) fills
        // nothing of the bar.
        const bool sensibleSpace = isSensible(Quantity::bytes, static_cast<double>(volume.total)) &&
                                   isSensible(Quantity::bytes, static_cast<double>(volume.available)) &&
                                   isSensible(Quantity::bytes, static_cast<double>(volume.free));
        // Only the bar's segments depend on this check; the legend and the tooltip are filled
        // either way.
        if (sensibleSpace)
            row.bar.segments = {
                {QStringLiteral("Used"), static_cast<double>(used(volume)), usageColor(volume)},
                {QStringLiteral("Purgeable"), static_cast<double>(purgeable(volume)), Palette::purgeable}};
        // Kept at 1 or more, so a size of zero or below does not reach the bar as its total.
        row.bar.total = std::max<double>(1, static_cast<double>(volume.total));
        row.bar.height = barHeight;
        row.legend = legend(volume);
        QStringList lines{row.path,
                          //: Tooltip line of a volume: the space used of its capacity, such as 120 GB used of 500 GB
                          QCoreApplication::translate("VolumeList", "%1 used of %2")
                              .arg(formatDecimalBytes(static_cast<double>(used(volume))),
                                   formatDecimalBytes(static_cast<double>(volume.total)))};
        if (volume.format) lines << outsideText(*volume.format, 64);
        row.toolTip = lines.join(QLatin1Char('\n'));
        model.rows.push_back(std::move(row));
    }
    return model;
}

AccessibleView VolumeListModel::accessibleView() const {
    QStringList items;
    for (const Row& row : rows) {
        QStringList pieces{row.name, row.freeText};
        // Label and value are read as one piece, such as "Used 380 GB".
        for (const LegendItem& item : row.legend) pieces << item.label + QLatin1Char(' ') + item.value;
        items << joinedForReading(pieces);
    }
    return AccessibleView::list(showsList ? title : QString(), items);
}

} // namespace tavrick
