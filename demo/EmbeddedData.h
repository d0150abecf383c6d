#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace demo {

// The JSON files of demo/data, compiled in by the build.
struct EmbeddedFile {
    const char* name;
    const char* data;
    std::size_t size;
};

const std::vector<EmbeddedFile>& embeddedFiles();

// The text of the embedded file called `name` ("app.json"), or nothing.
inline std::optional<std::string> embeddedFile(std::string_view name) {
    for (const auto& file : embeddedFiles()) {
        if (name == file.name) return std::string(file.data, file.size);
    }
    return std::nullopt;
}

} // namespace demo
