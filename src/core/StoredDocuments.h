#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The documents the application keeps in Documents from the servers' replies, and the most it keeps of
// each. A reply larger than its document's limit is not stored: a console line says so and the document
// stored before stays. A stored file past the limit (left by an older build) is not read.
class StoredDocuments {
public:
    StoredDocuments() = delete;

    // The init document, start-up settings in a small dictionary (a few hundred bytes from the servers).
    // Its reply is refused past 1 MB, and the property list it makes past 4 MB: a dictionary's property
    // list runs to about four times its JSON. That is also the most of a stored init.json read.
    static constexpr std::size_t kInitReplyLimit = std::size_t{1} << 20;
    static constexpr std::size_t kInitFileLimit = std::size_t{4} << 20;
    // The data document, the catalogue of cities and subjects the order form reads: about 2 MB, with room
    // to grow eight-fold.
    static constexpr std::size_t kDataLimit = std::size_t{16} << 20;
    // A news category's first page kept for reading offline: ten items of well under 1 KB each; 1 MB takes
    // a page with long summaries.
    static constexpr std::size_t kNewsPageLimit = std::size_t{1} << 20;

    // True when size is within limit; otherwise a console line names the document and both sizes.
    static bool fits(std::string_view document, std::size_t size, std::size_t limit);

    // The file's bytes when it is a readable regular file within limit; nothing otherwise (a file past the
    // limit, or anything but a regular file, with a console line, without reading it or waiting on it).
    static std::optional<std::string> read(const std::filesystem::path& file, std::size_t limit);

    // Documents/init.json as a dictionary; nothing when it is missing, unreadable, past kInitFileLimit or
    // not a dictionary.
    static std::optional<nlohmann::json> readInit();
    // Writes the init document (a dictionary without nulls) as a property list to Documents/init.json,
    // unless its property list is past kInitFileLimit. A file holding the same bytes is left untouched.
    // False when nothing was written and the old file stays.
    static bool writeInit(const nlohmann::json& dictionary);
};
