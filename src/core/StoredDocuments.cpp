#include "core/StoredDocuments.h"

#include "foundation/Console.h"
#include "foundation/Files.h"
#include "foundation/PropertyList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

std::filesystem::path initFile() {
    return foundation::AppFolders::documents() / "init.json";
}

} // namespace

bool StoredDocuments::fits(std::string_view document, std::size_t size, std::size_t limit) {
    if (size <= limit) return true;
    foundation::Console::log(std::string(document) + ": " + std::to_string(size) + " bytes, more than the " +
                             std::to_string(limit) + " kept; the stored one stays");
    return false;
}

std::optional<std::string> StoredDocuments::read(const std::filesystem::path& file, std::size_t limit) {
    // The size is taken from the file opened, so that a file replaced meanwhile is not read past the limit.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const auto size = static_cast<std::uintmax_t>(info.st_size);
        if (size > limit) {
            foundation::Console::log(file.filename().string() + ": " + std::to_string(size) + " bytes, more than the " +
                                     std::to_string(limit) + " read; left unread");
        } else {
            std::string held(static_cast<std::size_t>(size), '\0');
            std::size_t got = 0;
            while (got < held.size()) {
                const ssize_t n = ::read(fd, held.data() + got, held.size() - got);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            if (got == held.size()) bytes = std::move(held);
        }
    }
    ::close(fd);
    return bytes;
}

std::optional<nlohmann::json> StoredDocuments::readInit() {
    std::optional<std::string> bytes = read(initFile(), kInitFileLimit);
    if (!bytes) return std::nullopt;
    std::optional<nlohmann::json> value = foundation::PropertyList::fromBytes(*bytes);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

bool StoredDocuments::writeInit(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) return false;
    std::optional<std::string> xml = foundation::PropertyList::toXml(dictionary);
    if (!xml || !fits("init.json", xml->size(), kInitFileLimit)) return false;
    return foundation::writeFileIfChanged(initFile(), *xml);
}
