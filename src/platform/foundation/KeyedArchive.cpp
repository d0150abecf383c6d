/*
 * Wraps a record's values in a root object holding the class name, a version and the values, and
 * stores it as a binary property list through PropertyList. unarchive does the reverse: it accepts
 * only bytes that start with the binary magic, decode to an object and name the same class, and it
 * returns the values object.
 */
#include "foundation/KeyedArchive.h"

#include "foundation/PropertyList.h"

using nlohmann::json;

namespace foundation::KeyedArchive {

namespace {
constexpr const char* kClassKey = "$class";
constexpr const char* kVersionKey = "$version";
constexpr const char* kValuesKey = "$values";
constexpr int kVersion = 1;
constexpr std::string_view kBinaryMagic = "bplist00";
} // namespace

// A non-object gives nothing. Null members are dropped, so {"a":1,"b":null} is stored as {"a":1}.
std::optional<std::string> archive(std::string_view className, const json& values) {
    if (!values.is_object()) return std::nullopt;
    json kept = json::object();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!it.value().is_null()) kept[it.key()] = it.value();
    }
    json root = {{kClassKey, std::string(className)}, {kVersionKey, kVersion}, {kValuesKey, std::move(kept)}};
    return PropertyList::toBinary(root);
}

std::optional<json> unarchive(std::string_view bytes, std::string_view className) {
    // Only our own binary archives are read; anything else is not a record.
    if (bytes.substr(0, kBinaryMagic.size()) != kBinaryMagic) return std::nullopt;
    std::optional<json> root = PropertyList::fromBytes(bytes);
    if (!root || !root->is_object()) return std::nullopt;
    auto name = root->find(kClassKey);
    auto values = root->find(kValuesKey);
    // kVersion is written but not checked on reading. Both the class name and the values must be
    // present and of the right type.
    if (name == root->end() || !name->is_string() || *name != className) return std::nullopt;
    if (values == root->end() || !values->is_object()) return std::nullopt;
    return *values;
}

} // namespace foundation::KeyedArchive
