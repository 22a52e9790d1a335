/*
 * Keeps the list of placed widgets in memory and mirrors it to three places: the state file, one
 * registry file per widget in the shared folder, and the login entry. load() reads the state file
 * and brings the registry and the login entry into line with it. add(), update() and remove()
 * change the list first and then write out what the change touches. The helpers above them check
 * ids, turn widgets into JSON and back, and make the folders. An id doubles as a file name, so
 * validID() guards the places where one is read, written or deleted.
 */
#include "Desktop/WidgetPlacements.h"
#include "Support/Json.h"

#include "History/WidgetSnapshot.h"
#include "Support/AtomicFile.h"

#include <QUuid>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <system_error>

namespace tavrick::widgets {

namespace {

constexpr std::string_view registryFolder = "Widgets";
// A larger file counts as unreadable: the state then holds no widgets, and a login entry is
// written anew.
constexpr std::uintmax_t largestStateFile = 1u << 20;
// load() stops at this many; later entries are dropped and their registry files taken away.
constexpr std::size_t mostWidgets = 64;

// The id becomes a file name, so a dot or slash is refused: "../x" could otherwise name a file
// outside the registry folder.
bool validID(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

// Makes a folder private to the user, with its parents.
bool makeFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return true;
    std::filesystem::create_directories(folder.parent_path(), error);
    // Another process may make the folder after the check above, so EEXIST is no failure by
    // itself; the last check tells a folder from a file of that name.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return std::filesystem::is_directory(folder, error);
}

std::optional<std::string> readSmall(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > largestStateFile) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Cuts the string to what was really read, in case the file shrank since its size was taken. A
    // file that cannot be opened gives an empty string, not nullopt.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

std::optional<PlacedWidget> widgetFromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    // A missing key and a value that is no string both read as empty, so the checks below handle
    // them alike.
    const auto text = [&json](const char* key) -> std::string {
        const auto found = json.find(key);
        return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    PlacedWidget widget;
    widget.id = text("id");
    const auto kind = kindFromRegistry(text("kind"));
    // Without a valid id and a known kind the entry is dropped; a bad family, measure or position
    // merely falls back.
    if (!validID(widget.id) || !kind) return std::nullopt;
    widget.kind = *kind;
    const auto family = familyFromRaw(text("family"));
    widget.family = family && offers(*kind, *family) ? *family : describe(*kind).families.front();
    widget.measure = measureFromRaw(text("measure")).value_or(WidgetMeasure::cpu);
    const auto x = json.find("x");
    const auto y = json.find("y");
    // Both coordinates must be whole numbers. Otherwise the widget loads without a position, and
    // the host finds it a spot when showing it.
    if (x != json.end() && y != json.end() && x->is_number_integer() && y->is_number_integer()) {
        const auto px = x->get<std::int64_t>();
        const auto py = y->get<std::int64_t>();
        // A position beyond any screen is not one.
        if (std::abs(px) < 100000 && std::abs(py) < 100000)
            widget.position = QPoint(static_cast<int>(px), static_cast<int>(py));
    }
    return widget;
}

Json widgetToJson(const PlacedWidget& widget) {
    Json json = Json::object();
    json["id"] = widget.id;
    json["kind"] = std::string(describe(widget.kind).registryKind);
    json["family"] = std::string(rawValue(widget.family));
    json["measure"] = std::string(rawValue(widget.measure));
    if (widget.position) {
        json["x"] = widget.position->x();
        json["y"] = widget.position->y();
    }
    return json;
}

std::filesystem::path configHome() {
    // The base directory rules have relative paths ignored, hence the test for a leading slash; an
    // empty variable fails it too.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') return config;
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / ".config";
    // An empty path makes WidgetFiles::standard() return none.
    return {};
}

// A word of an Exec line: quoted, with the characters the desktop entry
// format reserves escaped.
QString execWord(const QString& word) {
    // For example, /opt/a$b 5% leaves the loop as /opt/a\$b 5%% and ends as "/opt/a\\$b 5%%". The
    // percent sign is doubled because a single one starts a field code. The backslashes are
    // doubled after the loop so that those it added are included.
    QString quoted;
    for (QChar c : word) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        if (c == u'%') quoted += u'%';
        quoted += c;
    }
    // The entry's own escapes for "\": each backslash is written twice more.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

} // namespace

// update() compares this to decide whether to rewrite the registry file, so a new size or
// position, or a measure on another kind, does not touch it.
Json PlacedWidget::registration() const {
    Json json = Json::object();
    json["id"] = id;
    json["kind"] = std::string(describe(kind).registryKind);
    if (kind == WidgetKind::busiestApps) json["measure"] = std::string(rawValue(measure));
    return json;
}

std::optional<WidgetFiles> WidgetFiles::standard(const QString& program) {
    const auto shared = WidgetSnapshot::folder();
    const std::filesystem::path config = configHome();
    if (!shared || config.empty()) return std::nullopt;
    return WidgetFiles{*shared, config / "TavrickWidgets" / "widgets.json",
                       config / "autostart" / "app.oskerval.TavrickWidgets.desktop", program};
}

// 36 characters of hex digits and hyphens, which validID() accepts.
std::string newWidgetID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

QString autostartEntry(const QString& program) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tavrick Widgets\n"
                          "Comment=Shows the Tavrick widgets placed on the desktop\n"
                          "Exec=%1 --autostart\n"
                          "Icon=app.oskerval.Tavrick\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execWord(program));
}

WidgetPlacements::WidgetPlacements(WidgetFiles files) : files_(std::move(files)) {}

// The pointer goes into widgets_, so it must not be kept across load(), add() or remove().
const PlacedWidget* WidgetPlacements::widget(const std::string& id) const {
    for (const PlacedWidget& each : widgets_)
        if (each.id == id) return &each;
    return nullptr;
}

void WidgetPlacements::load() {
    widgets_.clear();
    if (const auto bytes = readSmall(files_.state)) {
        try {
            const Json json = json::parse(*bytes);
            const auto list = json.find("widgets");
            if (json.is_object() && list != json.end() && list->is_array()) {
                for (const Json& each : *list) {
                    if (widgets_.size() >= mostWidgets) break;
                    auto widget = widgetFromJson(each);
                    // The first entry with an id wins, since the id names both a registry file and
                    // a window.
                    if (widget && !this->widget(widget->id)) widgets_.push_back(std::move(*widget));
                }
            }
        } catch (const std::exception&) {
            // Drops entries already taken, so a failure midway leaves no half list. The state file
            // itself is not rewritten here and stays until the next save.
            widgets_.clear();
        }
    }
    // The registry holds exactly the placed widgets: files of widgets gone
    // while the program was not running would keep the application
    // publishing for nothing.
    std::set<std::string> placed;
    for (const PlacedWidget& widget : widgets_) {
        placed.insert(widget.id);
        registerWidget(widget);
    }
    std::error_code error;
    const std::filesystem::path folder = files_.shared / std::string(registryFolder);
    std::filesystem::directory_iterator files(folder, error);
    // Names are gathered first and removed afterwards, so the folder does not change while it is
    // being walked.
    std::vector<std::string> gone;
    std::size_t seen = 0;
    // A folder that does not exist sets the error, and the loop is skipped. At most 1023 entries
    // are looked at; the rest wait for a later load.
    for (; !error && files != std::filesystem::directory_iterator() && ++seen < 1024; files.increment(error)) {
        const std::filesystem::path path = files->path();
        if (path.extension() == ".json" && !placed.count(path.stem().string())) gone.push_back(path.stem().string());
    }
    for (const std::string& id : gone) unregister(id);
    updateAutostart();
}

PlacedWidget WidgetPlacements::add(WidgetKind kind, WidgetFamily family, std::optional<QPoint> position) {
    PlacedWidget widget;
    widget.id = newWidgetID();
    widget.kind = kind;
    // The family is settled before the copy goes into the list, so the saved and the returned
    // widget agree.
    widget.family = offers(kind, family) ? family : describe(kind).families.front();
    widget.position = position;
    widgets_.push_back(widget);
    save();
    registerWidget(widget);
    updateAutostart();
    return widget;
}

bool WidgetPlacements::update(const PlacedWidget& changed) {
    for (PlacedWidget& widget : widgets_) {
        if (widget.id != changed.id) continue;
        PlacedWidget kept = changed;
        // A placed widget never changes its kind, and a family the kind does not offer leaves the
        // stored one in place.
        kept.kind = widget.kind;
        if (!offers(kept.kind, kept.family)) kept.family = widget.family;
        // Compared before the stored widget is overwritten, as afterwards both would be equal.
        const bool registrationChanged = kept.registration() != widget.registration();
        widget = kept;
        const bool saved = save();
        // The registry file is written even when saving failed; the result is true when both went
        // well.
        return (registrationChanged ? registerWidget(widget) : true) && saved;
    }
    return false;
}

bool WidgetPlacements::remove(const std::string& id) {
    const auto before = widgets_.size();
    std::erase_if(widgets_, [&id](const PlacedWidget& widget) { return widget.id == id; });
    // An unknown id touches no file. False can also mean that saving failed, though the widget is
    // then gone from the list and the registry all the same.
    if (widgets_.size() == before) return false;
    const bool saved = save();
    unregister(id);
    updateAutostart();
    return saved;
}

// Writes the whole list each time; the atomic write reports success as 0.
bool WidgetPlacements::save() const {
    if (!makeFolder(files_.state.parent_path())) return false;
    Json list = Json::array();
    for (const PlacedWidget& widget : widgets_) list.push_back(widgetToJson(widget));
    Json json = Json::object();
    json["widgets"] = std::move(list);
    return writeFileAtomically(files_.state, json::write(json)) == 0;
}

bool WidgetPlacements::registerWidget(const PlacedWidget& widget) const {
    if (!validID(widget.id)) return false;
    const std::filesystem::path folder = files_.shared / std::string(registryFolder);
    // The shared folder gets its own call so that it too is made with mode 0700; the second call
    // alone would make it as a parent, with the default mode.
    if (!makeFolder(files_.shared) || !makeFolder(folder)) return false;
    return writeFileAtomically(folder / (widget.id + ".json"), json::write(widget.registration())) == 0;
}

void WidgetPlacements::unregister(const std::string& id) const {
    // load() passes names found in the folder, so a file such as "a b.json", which cannot be a
    // widget's, is left alone.
    if (!validID(id)) return;
    std::error_code error;
    std::filesystem::remove(files_.shared / std::string(registryFolder) / (id + ".json"), error);
}

void WidgetPlacements::updateAutostart() const {
    std::error_code error;
    if (widgets_.empty()) {
        std::filesystem::remove(files_.autostart, error);
        return;
    }
    // Without a program to run, an existing entry is left as it is.
    if (files_.program.isEmpty() || !makeFolder(files_.autostart.parent_path())) return;
    const QByteArray bytes = autostartEntry(files_.program).toUtf8();
    // Rewritten only when it differs: the program may have moved.
    if (const auto current = readSmall(files_.autostart); current && *current == bytes.toStdString()) return;
    writeFileAtomically(files_.autostart, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                        0644);
}

} // namespace tavrick::widgets
