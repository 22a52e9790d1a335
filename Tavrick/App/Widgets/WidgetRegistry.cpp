/*
 * Turns registration files in the shared folder into WidgetRegistration values and back, and
 * writes the reload request. installed() lists the folder, reads each file up to a size limit and
 * decodes it; exceptions from decoding end there, so one bad file costs only itself. Nothing is
 * kept in memory between calls: the folder is the record.
 */
#include "App/Widgets/WidgetRegistry.h"
#include "Support/Json.h"

#include "Support/AtomicFile.h"

#include <fstream>
#include <set>
#include <system_error>

namespace tavrick {

namespace {

// fromJson throws for a kind not listed here, so a new kind must be added before installed() can
// report it.
const std::set<std::string_view> kinds = {"thisMac", "busiestApps", "otherMacs"};

// The size is checked before the buffer is allocated, so an oversized file costs no memory.
std::optional<std::string> readSmall(const std::filesystem::path& file, std::size_t limit) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > limit) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The file may have shrunk since its size was taken: keep the bytes really read, not the zero
    // padding.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

bool makeFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // create_directories returns false for a folder that already exists, so the outcome is judged
    // by whether a directory is there now.
    return std::filesystem::is_directory(folder, error);
}

} // namespace

// Neither a dot nor a path separator passes, so a file name built from the id stays inside the
// registrations' folder.
bool WidgetRegistration::validID(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

Json WidgetRegistration::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["kind"] = kind;
    // Left out rather than written as null, since fromJson throws for a measure that is present
    // but not text.
    if (measure) json["measure"] = *measure;
    return json;
}

WidgetRegistration WidgetRegistration::fromJson(const Json& json) {
    if (!json.is_object()) throw DecodingError("A widget registration is not an object");
    const auto text = [&json](const char* key) -> std::optional<std::string> {
        const auto found = json.find(key);
        if (found == json.end()) return std::nullopt;
        if (!found->is_string()) throw DecodingError(std::string("A widget registration's \"") + key + "\" is not text");
        return found->get<std::string>();
    };
    WidgetRegistration widget;
    auto id = text("id");
    auto kind = text("kind");
    if (!id || !validID(*id)) throw DecodingError("A widget registration has no usable id");
    if (!kind || !kinds.count(*kind)) throw DecodingError("A widget registration has no known kind");
    widget.id = *id;
    widget.kind = *kind;
    widget.measure = text("measure");
    return widget;
}

std::optional<std::vector<WidgetRegistration>> WidgetRegistry::installed(const std::filesystem::path& shared) {
    const std::filesystem::path folder = shared / std::string(folderName);
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) {
        // With an error it is unknown whether the folder exists, which must not be reported as
        // having no widgets.
        if (error) return std::nullopt;
        return std::vector<WidgetRegistration>{};
    }
    std::filesystem::directory_iterator files(folder, error);
    if (error) return std::nullopt;
    std::vector<WidgetRegistration> widgets;
    std::size_t seen = 0;
    // Stepping with an error code: the folder may change or vanish while it is
    // read, and this runs from a timer, where a throw would end the program.
    for (; files != std::filesystem::directory_iterator(); files.increment(error)) {
        // Entries of every extension count towards the limit; past it, the widgets found so far
        // are returned.
        if (++seen > mostWidgets) break;
        const std::filesystem::path path = files->path();
        if (path.extension() != ".json") continue;
        const auto bytes = readSmall(path, largestFile);
        if (!bytes) continue;
        try {
            WidgetRegistration widget = WidgetRegistration::fromJson(json::parse(*bytes));
            // The file's name is the widget's id: a copy under another name is not a widget.
            if (path.stem() == widget.id) widgets.push_back(std::move(widget));
        } catch (const std::exception&) {
        }
    }
    // A failed increment makes the iterator equal to the end, so the loop stops as if finished;
    // without this check a partial list would pass for the whole one.
    if (error) return std::nullopt;
    return widgets;
}

bool WidgetRegistry::add(const std::filesystem::path& shared, const WidgetRegistration& widget) {
    if (!WidgetRegistration::validID(widget.id)) return false;
    const std::filesystem::path folder = shared / std::string(folderName);
    if (!makeFolder(folder)) return false;
    return writeFileAtomically(folder / (widget.id + ".json"), json::write(widget.toJson())) == 0;
}

bool WidgetRegistry::remove(const std::filesystem::path& shared, std::string_view id) {
    if (!WidgetRegistration::validID(id)) return false;
    std::error_code error;
    // A file that is not there sets no error but returns false, so removing the same id twice
    // reports false the second time.
    const bool removed = std::filesystem::remove(shared / std::string(folderName) / (std::string(id) + ".json"), error);
    return removed && !error;
}

bool WidgetRegistry::requestReload(const std::filesystem::path& shared, Date date, std::int64_t count) {
    if (!makeFolder(shared)) return false;
    Json json = Json::object();
    json["date"] = date.sinceReferenceDate;
    json["count"] = count;
    return writeFileAtomically(shared / std::string(reloadName), json::write(json)) == 0;
}

} // namespace tavrick
