/*
 * Turns accessory batteries into JSON and back. One table pairs each category with its text and is
 * searched in both directions, so a category written by encode comes back from decode as the same
 * one. An accessory writes its parts as a nested list, and reading asks for each key with
 * json::required.
 */
#include "Readings/Power/AccessoryBattery.h"
#include "Support/Json.h"

#include <array>
#include <utility>

namespace tavrick {

namespace {
using Category = AccessoryBattery::Category;

// A new category needs a row here and a larger count. Without a row, rawValue writes it as "other"
// and it is read back as Category::other.
constexpr std::array<std::pair<Category, std::string_view>, 6> categories{{
    {Category::headphones, "headphones"},
    {Category::keyboard, "keyboard"},
    {Category::mouse, "mouse"},
    {Category::trackpad, "trackpad"},
    {Category::gamepad, "gamepad"},
    {Category::other, "other"},
}};
} // namespace

std::string rawValue(Category category) {
    for (const auto& [c, raw] : categories)
        if (c == category) return std::string(raw);
    return "other";
}

std::optional<Category> accessoryCategory(std::string_view raw) {
    for (const auto& [c, r] : categories)
        if (r == raw) return c;
    return std::nullopt;
}

Json JsonCoding<Category>::encode(Category category) {
    return Json(rawValue(category));
}

Category JsonCoding<Category>::decode(const Json& json) {
    std::string raw = json::decode<std::string>(json);
    if (auto category = accessoryCategory(raw)) return *category;
    // Unknown text is an error here and does not become Category::other: "tablet" throws, and so
    // does "Mouse", because the comparison is case-sensitive.
    throw DecodingError("Cannot initialize Category from invalid String value " + raw);
}

Json AccessoryBattery::Part::toJson() const {
    Json j = Json::object();
    json::set(j, "id", id);
    json::set(j, "charge", charge);
    json::set(j, "isCharging", isCharging);
    return j;
}

AccessoryBattery::Part AccessoryBattery::Part::fromJson(const Json& j) {
    return Part{json::required<std::string>(j, "id"), json::required<double>(j, "charge"),
                json::required<bool>(j, "isCharging")};
}

Json AccessoryBattery::toJson() const {
    Json j = Json::object();
    json::set(j, "id", id);
    json::set(j, "name", name);
    json::set(j, "category", category);
    json::set(j, "parts", parts);
    return j;
}

AccessoryBattery AccessoryBattery::fromJson(const Json& j) {
    AccessoryBattery a;
    a.id = json::required<std::string>(j, "id");
    a.name = json::required<std::string>(j, "name");
    a.category = json::required<Category>(j, "category");
    a.parts = json::required<std::vector<Part>>(j, "parts");
    return a;
}

} // namespace tavrick
