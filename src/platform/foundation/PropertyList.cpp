#include "foundation/PropertyList.h"

#include "foundation/Files.h"
#include "foundation/Text.h"
#include "foundation/Values.h"

#include <plist/plist.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

using nlohmann::json;

namespace foundation::PropertyList {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Seconds between 1970 and 2001, the property lists' epoch.
constexpr double kEpochOffset = 978307200.0;

plist_t toNode(const json& value, int depth);

// Texts that survive a property list: libplist keeps C strings (a zero character would cut the text) and
// re-encodes what it writes as UTF-8 (bytes that are not would be lost or make the file unreadable).
bool isPlainText(std::string_view text) {
    return text.find('\0') == std::string_view::npos && isValidUtf8(text);
}

plist_t dictionaryNode(const json& value, int depth) {
    PlistPtr dict(plist_new_dict());
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!isPlainText(it.key())) return nullptr;
        plist_t child = toNode(it.value(), depth);
        if (child == nullptr) return nullptr;
        plist_dict_set_item(dict.get(), it.key().c_str(), child);
    }
    return dict.release();
}

plist_t arrayNode(const json& value, int depth) {
    PlistPtr array(plist_new_array());
    for (const json& item : value) {
        plist_t child = toNode(item, depth);
        if (child == nullptr) return nullptr;
        plist_array_append_item(array.get(), child);
    }
    return array.release();
}

// A new node for value, or nullptr when it (or something in it) has no property-list form or it nests
// deeper than the limit. depth counts the arrays and dictionaries around value.
plist_t toNode(const json& value, int depth = 0) {
    switch (value.type()) {
    case json::value_t::object:
        if (depth >= kMaxNestingDepth) return nullptr;
        return dictionaryNode(value, depth + 1);
    case json::value_t::array:
        if (depth >= kMaxNestingDepth) return nullptr;
        return arrayNode(value, depth + 1);
    case json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        if (!isPlainText(text)) return nullptr;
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
            bool keyIsText = key != nullptr && isValidUtf8(key);
            if (keyIsText && converted) object[key] = std::move(*converted);
            std::free(key);
            if (!converted || !keyIsText) {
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
        std::string value(text != nullptr ? text : "", text != nullptr ? length : 0);
        if (!isValidUtf8(value)) return std::nullopt;
        return json(std::move(value));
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

// ---- limits of what is read ------------------------------------------------------------------------------
// libplist builds, converts and frees its trees recursively, and a binary list may name one object from
// many places (each place gets its own copy). So a list is looked at before it is turned into values: one
// nested deeper than the limit, or one that would unfold into more than kMaxNodes values, is refused.

constexpr std::uint64_t kMaxNodes = 1u << 20;

std::uint64_t bigEndian(const unsigned char* p, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = (value << 8) | p[i];
    return value;
}

// The element count that follows a marker whose low half is 0xF (an integer object), or that low half; the
// position after it. False when it runs past the objects.
bool binaryCount(const unsigned char* data, std::uint64_t end, std::uint64_t& position, std::uint64_t& count) {
    unsigned char marker = data[position];
    count = marker & 0x0F;
    ++position;
    if (count != 0x0F) return true;
    if (position >= end) return false;
    unsigned char intMarker = data[position];
    if ((intMarker >> 4) != 0x1) return false;
    std::size_t intSize = std::size_t{1} << (intMarker & 0x0F);
    if (intSize > 8 || position + 1 + intSize > end) return false;
    count = bigEndian(data + position + 1, intSize);
    position += 1 + intSize;
    return true;
}

// The references of one object of a binary list (its children; container tells whether it holds any kind of
// reference), or false when the object cannot be read. A text holding a zero character is refused too:
// libplist's reader asserts on such a key.
bool binaryChildren(std::string_view bytes, std::uint64_t offset, std::size_t refSize, std::uint64_t objectCount,
                    std::vector<std::uint64_t>& children, bool& container) {
    children.clear();
    container = false;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::uint64_t end = bytes.size() - 32; // objects lie before the trailer
    if (offset >= end) return false;
    unsigned kind = data[offset] >> 4;
    std::uint64_t position = offset;
    std::uint64_t count = 0;
    if (kind == 0x5 || kind == 0x6) {
        // ASCII (one byte a character) or UTF-16 (two) text.
        if (!binaryCount(data, end, position, count)) return false;
        std::uint64_t width = kind == 0x5 ? 1 : 2;
        if (count > (end - position) / width) return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            bool zero =
                width == 1 ? data[position + i] == 0 : (data[position + 2 * i] | data[position + 2 * i + 1]) == 0;
            if (zero) return false;
        }
        return true;
    }
    // Arrays (0xA), sets (0xB, 0xC) and dictionaries (0xD) hold references; everything else is a leaf.
    if (kind < 0xA || kind > 0xD) return true;
    container = true;
    if (!binaryCount(data, end, position, count)) return false;
    std::uint64_t refs = kind == 0xD ? count * 2 : count;
    if (count > end || refs > (end - position) / refSize) return false;
    children.reserve(static_cast<std::size_t>(refs));
    for (std::uint64_t i = 0; i < refs; ++i) {
        std::uint64_t ref = bigEndian(data + position + i * refSize, refSize);
        if (ref >= objectCount) return false;
        children.push_back(ref);
    }
    return true;
}

// True when a binary list's object graph is a tree-like one libplist can unfold safely: no cycles, no
// path from the top deeper than the limit, and no more than kMaxNodes values once unfolded.
bool binaryWithinLimits(std::string_view bytes) {
    if (bytes.size() < 8 + 32) return false;
    const auto* trailer = reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size() - 32;
    std::size_t offsetSize = trailer[6];
    std::size_t refSize = trailer[7];
    std::uint64_t objectCount = bigEndian(trailer + 8, 8);
    std::uint64_t top = bigEndian(trailer + 16, 8);
    std::uint64_t tableOffset = bigEndian(trailer + 24, 8);
    std::uint64_t end = bytes.size() - 32;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return false;
    if (objectCount == 0 || top >= objectCount || tableOffset >= end) return false;
    if (objectCount > (end - tableOffset) / offsetSize) return false;
    const auto* table = reinterpret_cast<const unsigned char*>(bytes.data()) + tableOffset;

    enum : unsigned char { Unseen, Open, Done };
    std::vector<unsigned char> state(static_cast<std::size_t>(objectCount), Unseen);
    std::vector<std::uint64_t> unfolded(static_cast<std::size_t>(objectCount), 0);
    struct Frame {
        std::uint64_t object;
        std::vector<std::uint64_t> children;
        std::size_t next = 0;
    };
    std::vector<Frame> path;
    // Every array or dictionary on the path from the top is one level.
    auto open = [&](std::uint64_t object) {
        Frame frame{object, {}, 0};
        bool container = false;
        std::uint64_t offset = bigEndian(table + object * offsetSize, offsetSize);
        if (!binaryChildren(bytes, offset, refSize, objectCount, frame.children, container)) return false;
        if (!container) {
            state[object] = Done;
            unfolded[object] = 1;
            return true;
        }
        state[object] = Open;
        path.push_back(std::move(frame));
        return path.size() <= static_cast<std::size_t>(kMaxNestingDepth);
    };
    if (!open(top)) return false;
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next < frame.children.size()) {
            std::uint64_t child = frame.children[frame.next++];
            if (state[child] == Open) return false; // a cycle
            if (state[child] == Unseen && !open(child)) return false;
            continue;
        }
        std::uint64_t total = 1;
        for (std::uint64_t child : frame.children) {
            total += unfolded[child];
            if (total > kMaxNodes) return false;
        }
        unfolded[frame.object] = total;
        state[frame.object] = Done;
        path.pop_back();
    }
    return true;
}

// How deep the arrays and dictionaries of a tree nest (an array of scalars: 1), measured without recursion;
// stops counting once past the limit.
int nodeDepth(plist_t root) {
    int deepest = 0;
    std::vector<std::pair<plist_t, int>> pending{{root, 0}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        plist_type type = plist_get_node_type(node);
        if (type != PLIST_ARRAY && type != PLIST_DICT) continue;
        ++depth;
        deepest = std::max(deepest, depth);
        if (deepest > kMaxNestingDepth) return deepest;
        if (type == PLIST_ARRAY) {
            uint32_t size = plist_array_get_size(node);
            for (uint32_t i = 0; i < size; ++i)
                pending.emplace_back(plist_array_get_item(node, i), depth);
            continue;
        }
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        if (iter == nullptr) continue;
        for (;;) {
            char* key = nullptr;
            plist_t child = nullptr;
            plist_dict_next_item(node, iter, &key, &child);
            std::free(key);
            if (child == nullptr) break;
            pending.emplace_back(child, depth);
        }
        std::free(iter);
    }
    return deepest;
}

bool isContainer(plist_t node) {
    plist_type type = plist_get_node_type(node);
    return type == PLIST_ARRAY || type == PLIST_DICT;
}

// Some child of a container, or nullptr when it has none; for a dictionary also its key.
plist_t someChild(plist_t node, std::string* key) {
    if (plist_get_node_type(node) == PLIST_ARRAY) {
        uint32_t size = plist_array_get_size(node);
        return size == 0 ? nullptr : plist_array_get_item(node, size - 1);
    }
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    if (iter == nullptr) return nullptr;
    char* name = nullptr;
    plist_t child = nullptr;
    plist_dict_next_item(node, iter, &name, &child);
    std::free(iter);
    if (name != nullptr && key != nullptr) *key = name;
    std::free(name);
    return child;
}

// Frees a tree of any depth: libplist's own free recurses, so children are taken off one by one from the
// bottom up, each when it no longer holds anything.
void freeDeepTree(plist_t root) {
    std::vector<plist_t> path{root};
    while (!path.empty()) {
        plist_t node = path.back();
        std::string key;
        plist_t child = isContainer(node) ? someChild(node, &key) : nullptr;
        if (child == nullptr) {
            path.pop_back();
            if (path.empty()) {
                plist_free(node);
            } else if (plist_get_node_type(path.back()) == PLIST_ARRAY) {
                plist_array_remove_item(path.back(), plist_array_get_size(path.back()) - 1);
            } else {
                std::string parentKey;
                someChild(path.back(), &parentKey);
                plist_dict_remove_item(path.back(), parentKey.c_str());
            }
            continue;
        }
        if (isContainer(child)) {
            path.push_back(child);
        } else if (plist_get_node_type(node) == PLIST_ARRAY) {
            plist_array_remove_item(node, plist_array_get_size(node) - 1);
        } else {
            plist_dict_remove_item(node, key.c_str());
        }
    }
}

PlistPtr parse(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > UINT32_MAX) return nullptr;
    plist_t root = nullptr;
    if (plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
        if (!binaryWithinLimits(bytes)) return nullptr;
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    } else if (bytes.find("<plist") != std::string_view::npos) {
        // The XML reader itself does not recurse; what it built is measured before anything walks it.
        plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
        if (root != nullptr && nodeDepth(root) > kMaxNestingDepth) {
            freeDeepTree(root);
            return nullptr;
        }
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

bool writeDictionaryIfChanged(const std::filesystem::path& path, const json& object, mode_t mode) {
    if (!object.is_object()) return false;
    std::optional<std::string> xml = toXml(object);
    return xml && writeFileIfChanged(path, *xml, mode);
}

std::optional<json> dictionaryFromBytes(std::string_view bytes) {
    std::optional<json> value = fromBytes(bytes);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

std::optional<json> readDictionary(const std::filesystem::path& path, std::uintmax_t limit) {
    BoundedRead read = readFileWithin(path, limit);
    if (read.outcome != BoundedRead::Outcome::Read) return std::nullopt;
    return dictionaryFromBytes(read.bytes);
}

} // namespace foundation::PropertyList
