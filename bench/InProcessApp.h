// The application inside a benchmark's own process, as the in-process benchmarks drive it through the Driver.
#pragma once

#include "core/Config.h"
#include "BuildPaths.h"
#include "foundation/DateFormat.h"
#include "foundation/Files.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "kit/Storyboard.h"
#include "registry/AppClasses.h"

#include <filesystem>
#include <memory>
#include <string>

namespace bench {

// Its own home with empty defaults, this thread's loop on the manual clock, the source tree's resources and
// settings, and the two servers at the addresses given.
inline void prepareApplication(const std::filesystem::path& home, const std::string& examBase,
                               const std::string& appBase) {
    foundation::AppFolders::setHome(home);
    foundation::UserDefaults::standard().reset();
    auto& loop = foundation::RunLoop::main();
    loop.bindToCurrentThread();
    loop.setClock(std::make_shared<foundation::ManualClock>());
    foundation::DateFormat::setTimeZone("Asia/Shanghai");
    kit::Bundle::main().setRoot(std::filesystem::path(QIRV_SOURCE_DIR) / "resources");
    registerApplicationClasses();
    Config::shared().load(std::filesystem::path(QIRV_SOURCE_DIR) / "resources" / "Settings.json");
    Config::shared().setExamBase(examBase);
    Config::shared().setAppBase(appBase);
}

} // namespace bench
