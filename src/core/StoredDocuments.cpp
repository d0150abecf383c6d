/*
 * Implements the size-bounded documents. Reads go through a bounded file read, which reports an
 * outcome and gives bytes only when the outcome is Read. The init document moves between a JSON
 * dictionary and property-list bytes in Documents/init.json. Writing checks the encoded size
 * against the same limit that reading uses, so anything written can be read back.
 */
#include "core/StoredDocuments.h"

#include "foundation/Console.h"
#include "foundation/Files.h"
#include "foundation/PropertyList.h"

#include <cstdint>

namespace {

std::filesystem::path initFile() {
    return foundation::AppFolders::documents() / "init.json";
}

} // namespace

bool StoredDocuments::fits(std::string_view document, std::size_t size, std::size_t limit) {
    // A size equal to the limit still fits, so a property list of exactly 4 MB is written.
    if (size <= limit) return true;
    foundation::Console::log(std::string(document) + ": " + std::to_string(size) + " bytes, more than the " +
                             std::to_string(limit) + " kept; the stored one stays");
    return false;
}

std::optional<std::string> StoredDocuments::read(const std::filesystem::path& file, std::size_t limit) {
    foundation::BoundedRead read = foundation::readFileWithin(file, limit);
    if (read.outcome == foundation::BoundedRead::Outcome::TooLarge)
        foundation::Console::log(file.filename().string() + ": " + std::to_string(read.size) +
                                 " bytes, more than the " + std::to_string(limit) + " read; left unread");
    // A FIFO, a device, a folder or a socket in a document's place is never opened to wait on.
    if (read.outcome == foundation::BoundedRead::Outcome::NotRegular)
        foundation::Console::log(file.filename().string() + ": not a regular file; left unread");
    // Any other outcome, a missing or unreadable file included, gives nothing without a console
    // line of its own here.
    if (read.outcome != foundation::BoundedRead::Outcome::Read) return std::nullopt;
    return std::move(read.bytes);
}

std::optional<nlohmann::json> StoredDocuments::readInit() {
    std::optional<std::string> bytes = read(initFile(), kInitFileLimit);
    if (!bytes) return std::nullopt;
    return foundation::PropertyList::dictionaryFromBytes(*bytes);
}

bool StoredDocuments::writeInit(const nlohmann::json& dictionary) {
    // A non-object is refused before encoding, so init.json only ever holds a dictionary.
    if (!dictionary.is_object()) return false;
    std::optional<std::string> xml = foundation::PropertyList::toXml(dictionary);
    // The limit applies to the encoded XML, not the JSON. A dictionary of 1.5 MB whose property
    // list runs to 5 MB is refused.
    if (!xml || !fits("init.json", xml->size(), kInitFileLimit)) return false;
    return foundation::writeFileIfChanged(initFile(), *xml);
}
