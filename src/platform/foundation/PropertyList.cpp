#include "foundation/PropertyList.h"

#include "foundation/Files.h"

#include <plist/plist.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

using nlohmann::json;

namespace foundation::PropertyList {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Seconds between 1970 and 2001, the property lists' epoch.
constexpr double kEpochOffset = 978307200.0;

plist_t toNode(const json& value);

plist_t dictionaryNode(const json& value) {
    PlistPtr dict(plist_new_dict());
    for (auto it = value.begin(); it != value.end(); ++it) {
        plist_t child = toNode(it.value());
        if (child == nullptr) return nullptr;
        plist_dict_set_item(dict.get(), it.key().c_str(), child);
    }
    return dict.release();
}

plist_t arrayNode(const json& value) {
    PlistPtr array(plist_new_array());
    for (const json& item : value) {
        plist_t child = toNode(item);
        if (child == nullptr) return nullptr;
        plist_array_append_item(array.get(), child);
    }
    return array.release();
}

// A new node for value, or nullptr when it (or something in it) has no property-list form.
plist_t toNode(const json& value) {
    switch (value.type()) {
    case json::value_t::object: return dictionaryNode(value);
    case json::value_t::array: return arrayNode(value);
    case json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        // libplist keeps C strings: a text with a zero character would come back cut.
        if (text.find('\0') != std::string::npos) return nullptr;
        return plist_new_string(text.c_str());
    }
    case json::value_t::boolean: return plist_new_bool(value.get<bool>() ? 1 : 0);
    // libplist 2.2 has one integer kind: signed values travel as their 64-bit two's complement.
    case json::value_t::number_integer: return plist_new_uint(static_cast<std::uint64_t>(value.get<std::int64_t>()));
    case json::value_t::number_unsigned: {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return nullptr;  // would read back negative
        return plist_new_uint(u);
    }
    case json::value_t::number_float: return plist_new_real(value.get<double>());
    case json::value_t::binary: {
        const auto& bytes = value.get_binary();
        return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    case json::value_t::null:
    case json::value_t::discarded: return nullptr;
    }
    return nullptr;
}

std::optional<json> fromNode(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        json object = json::object();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        if (iter == nullptr) return object;
        for (;;) {
            char* key = nullptr;
            plist_t child = nullptr;
            plist_dict_next_item(node, iter, &key, &child);
            if (child == nullptr) {
                std::free(key);
                break;
            }
            std::optional<json> converted = fromNode(child);
            if (key != nullptr && converted) object[key] = std::move(*converted);
            std::free(key);
            if (!converted) {
                std::free(iter);
                return std::nullopt;
            }
        }
        std::free(iter);
        return object;
    }
    case PLIST_ARRAY: {
        json array = json::array();
        uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i) {
            std::optional<json> converted = fromNode(plist_array_get_item(node, i));
            if (!converted) return std::nullopt;
            array.push_back(std::move(*converted));
        }
        return array;
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return json(std::string(text != nullptr ? text : "", text != nullptr ? length : 0));
    }
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return json(flag != 0);
    }
    case PLIST_UINT: {
        uint64_t raw = 0;
        plist_get_uint_val(node, &raw);
        return json(static_cast<std::int64_t>(raw));
    }
    case PLIST_REAL: {
        double real = 0;
        plist_get_real_val(node, &real);
        return json(real);
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        json::binary_t binary(std::vector<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes),
                                                        reinterpret_cast<std::uint8_t*>(bytes) + length));
        std::free(bytes);
        return json::binary(std::move(binary));
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return json(kEpochOffset + seconds + microseconds / 1e6);
    }
    case PLIST_UID: {
        uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        return json(static_cast<std::int64_t>(uid));
    }
    default: return std::nullopt;
    }
}

PlistPtr parse(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > UINT32_MAX) return nullptr;
    plist_t root = nullptr;
    if (plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    } else if (bytes.find("<plist") != std::string_view::npos) {
        plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    }
    return PlistPtr(root);
}

} // namespace

bool isPropertyListValue(const json& value) {
    PlistPtr node(toNode(value));
    return node != nullptr;
}

std::optional<std::string> toXml(const json& value) {
    PlistPtr node(toNode(value));
    if (!node) return std::nullopt;
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node.get(), &xml, &length);
    if (xml == nullptr) return std::nullopt;
    std::string out(xml, length);
    plist_to_xml_free(xml);
    return out;
}

std::optional<std::string> toBinary(const json& value) {
    PlistPtr node(toNode(value));
    if (!node) return std::nullopt;
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(node.get(), &bin, &length);
    if (bin == nullptr) return std::nullopt;
    std::string out(bin, length);
    plist_to_bin_free(bin);
    return out;
}

std::optional<json> fromBytes(std::string_view bytes) {
    PlistPtr root = parse(bytes);
    if (!root) return std::nullopt;
    return fromNode(root.get());
}

bool writeDictionary(const std::filesystem::path& path, const json& object, mode_t mode) {
    if (!object.is_object()) return false;
    std::optional<std::string> xml = toXml(object);
    return xml && writeFileAtomically(path, *xml, mode);
}

std::optional<json> readDictionary(const std::filesystem::path& path) {
    std::optional<std::string> bytes = readFile(path);
    if (!bytes) return std::nullopt;
    std::optional<json> value = fromBytes(*bytes);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

} // namespace foundation::PropertyList
