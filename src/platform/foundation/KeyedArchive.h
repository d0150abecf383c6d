#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// The archive of a record: its class name and its values by key, as a binary property list. Keys whose
// value is absent are simply not stored, and so come back absent; texts stay texts and numbers numbers.
namespace KeyedArchive {

// values: an object of the record's keys. Null values are left out (absent). Nothing when a value has no
// property-list form.
std::optional<std::string> archive(std::string_view className, const nlohmann::json& values);
// The values of an archive of className. Nothing for empty or damaged bytes, another format, or an archive
// of another class; never throws.
std::optional<nlohmann::json> unarchive(std::string_view bytes, std::string_view className);

} // namespace KeyedArchive

} // namespace foundation
