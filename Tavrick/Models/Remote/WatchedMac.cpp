/*
 * Makes the records of watched machines and turns them into stored text and back. A new record
 * starts from a service name or a typed address and gets a fresh id. Lists go out through toJson
 * and come back through fromJson, which passes each id through canonicalID. No state is shared
 * between calls.
 */
#include "Models/Remote/WatchedMac.h"
#include "Support/Json.h"

#include <QUuid>

#include <cctype>

namespace tavrick {

namespace {

std::string_view trimmedBlanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace

WatchedMac WatchedMac::found(const std::string& serviceName) {
    return {newID(), serviceName, serviceName, std::nullopt};
}

WatchedMac WatchedMac::typed(std::string_view address) {
    const std::string text(trimmedBlanks(address));
    // Blank input still gives a record, whose name and address are empty strings, not a missing
    // address.
    return {newID(), text, std::nullopt, text};
}

std::string WatchedMac::newID() {
    // QUuid writes lower-case digits; without toUpper a new id would differ from the same id read
    // back by fromJson.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::optional<std::string> WatchedMac::canonicalID(std::string_view text) {
    // 32 digits and 4 dashes; a form in braces has 38 characters and is refused here.
    if (text.size() != 36) return std::nullopt;
    std::string result;
    result.reserve(36);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
            result.push_back(c);
        } else {
            // The cast matters: a negative char passed to isxdigit or toupper is undefined
            // behaviour.
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
            result.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    return result;
}

Json WatchedMac::toJson() const {
    Json json = Json::object();
    json::set(json, "id", id);
    json::set(json, "name", name);
    json::setOptional(json, "service", service);
    json::setOptional(json, "address", address);
    return json;
}

WatchedMac WatchedMac::fromJson(const Json& json) {
    WatchedMac record;
    const auto id = canonicalID(json::required<std::string>(json, "id"));
    if (!id) throw DecodingError("The id is not a UUID.");
    record.id = *id;
    record.name = json::required<std::string>(json, "name");
    record.service = json::optional<std::string>(json, "service");
    record.address = json::optional<std::string>(json, "address");
    return record;
}

std::string WatchedMac::encodeList(const std::vector<WatchedMac>& records) {
    Json array = Json::array();
    for (const WatchedMac& record : records) array.push_back(record.toJson());
    return json::write(array);
}

std::optional<std::vector<WatchedMac>> WatchedMac::decodeList(std::string_view bytes) {
    try {
        const Json json = json::parse(bytes);
        if (!json.is_array()) return std::nullopt;
        std::vector<WatchedMac> records;
        records.reserve(json.size());
        // One bad record throws and loses the whole list, never just itself; an empty array gives
        // an empty list, not nothing.
        for (const Json& element : json) records.push_back(fromJson(element));
        return records;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

} // namespace tavrick
