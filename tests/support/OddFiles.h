#pragma once

// Things put in a file's place that are no regular file within any file's limit: what a read must refuse without
// waiting on it or reading it whole.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace support {

enum class OddFile { Fifo, LinkToDevZero, Folder, Sparse2GB };

inline constexpr OddFile kOddFiles[] = {OddFile::Fifo, OddFile::LinkToDevZero, OddFile::Folder, OddFile::Sparse2GB};

struct OddFileNames {
    const char* text;     // for a message: "a FIFO"
    const char* testName; // for a test's name: "Fifo"
};

inline OddFileNames namesOf(OddFile kind) {
    constexpr OddFileNames names[] = {
        {"a FIFO", "Fifo"}, {"a link to /dev/zero", "LinkToDevZero"}, {"a folder", "Folder"},
        {"a sparse file of 2 GB", "Sparse2GB"}};
    return names[static_cast<int>(kind)];
}
inline const char* nameOf(OddFile kind) { return namesOf(kind).text; }
inline const char* testNameOf(OddFile kind) { return namesOf(kind).testName; }

// Replaces what is at path (the folder above it is made) with the odd file; false when it cannot be made.
inline bool makeOddFile(const std::filesystem::path& path, OddFile kind) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::filesystem::remove_all(path, error);
    switch (kind) {
    case OddFile::Fifo:
        return ::mkfifo(path.c_str(), 0600) == 0;
    case OddFile::LinkToDevZero:
        return ::symlink("/dev/zero", path.c_str()) == 0;
    case OddFile::Folder:
        return std::filesystem::create_directory(path, error);
    case OddFile::Sparse2GB:
        break;
    }
    // A few real bytes, then a hole: the file costs no disk.
    std::ofstream(path, std::ios::binary) << "<?xml version=\"1.0\"?>";
    std::filesystem::resize_file(path, std::uintmax_t{2} << 30, error);
    return !error;
}

} // namespace support
