#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// Property lists (libplist) seen as JSON values. The kinds that map: object <-> dictionary, array <->
// array, string <-> string, integer <-> integer, floating number <-> real (integer and real stay apart),
// boolean <-> boolean, json::binary <-> data. JSON null has no property-list form: a value holding a null
// anywhere is refused, and so is a text (or key) that holds a zero character or is not UTF-8, in either
// direction. Dates read from a file become seconds since 1970 (real). Lists nested deeper than
// kMaxNestingDepth are refused as well.
namespace PropertyList {

// True when value (and everything in it) has a property-list form.
bool isPropertyListValue(const nlohmann::json& value);

// Encodings of a value; nothing when it is not a property-list value.
std::optional<std::string> toXml(const nlohmann::json& value);
std::optional<std::string> toBinary(const nlohmann::json& value);
// Decodes an XML or binary property list; nothing for anything else (empty, garbage, truncated).
std::optional<nlohmann::json> fromBytes(std::string_view bytes);

// Writes object (a JSON object) as an XML property list, atomically. Fails (false, file untouched) when the
// root is not an object or any value anywhere is null or not a property-list kind.
bool writeDictionary(const std::filesystem::path& path, const nlohmann::json& object, mode_t mode = 0644);
// The same, but a file that already holds exactly these bytes is left untouched (see writeFileIfChanged).
bool writeDictionaryIfChanged(const std::filesystem::path& path, const nlohmann::json& object, mode_t mode = 0644);
// The most of a property-list file read: the user defaults hold a few keys; 16 MB is far past any we write.
inline constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{16} << 20;
// The dictionary in bytes; nothing when they are not a property list or its root is not a dictionary.
std::optional<nlohmann::json> dictionaryFromBytes(std::string_view bytes);
// The dictionary in the file; nothing when the file is missing, unreadable, not a regular file, past limit, not a
// property list, or its root is not a dictionary.
std::optional<nlohmann::json> readDictionary(const std::filesystem::path& path, std::uintmax_t limit = kMaxFileBytes);

} // namespace PropertyList

} // namespace foundation
