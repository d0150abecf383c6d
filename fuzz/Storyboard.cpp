#include "Entries.h"

#include "foundation/Files.h"
#include "foundation/RunLoop.h"
#include "kit/Alerts.h"
#include "kit/Application.h"
#include "kit/Storyboard.h"

#include <filesystem>
#include <string_view>

// The storyboard and nib reader given any file: a file it cannot use is a KitError that names the fault,
// never a crash. Scenes are built with the application's registered classes.
namespace fuzzing {

namespace {

std::filesystem::path folder() {
    static const std::filesystem::path path = [] {
        auto made = foundation::AppFolders::caches() / "fuzz-bundle";
        std::filesystem::create_directories(made);
        return made;
    }();
    return path;
}

} // namespace

int storyboard(const std::uint8_t* data, std::size_t size) {
    forgetConsole();
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto file = folder() / "FuzzInput.storyboard";
    if (!foundation::writeFileAtomically(file, bytes)) fail("the storyboard could not be written");
    try {
        auto board = kit::Storyboard::fromFile(file);
        int built = 0;
        for (const auto& identifier : board->sceneIdentifiers()) {
            if (++built > 8) break;
            try {
                auto controller = board->instantiateViewControllerWithIdentifier(identifier);
                if (controller) controller->loadViewIfNeeded();
            } catch (const kit::KitError&) {
            }
        }
    } catch (const kit::KitError&) {
    }

    // The same bytes as a nib of a bundle of its own.
    const auto resources = kit::Bundle::main().root();
    if (!foundation::writeFileAtomically(folder() / "FuzzInput.nib", bytes)) fail("the nib could not be written");
    kit::Bundle::main().setRoot(folder());
    try {
        (void)kit::nib::load("FuzzInput", nullptr);
    } catch (const kit::KitError&) {
    }
    kit::Bundle::main().setRoot(resources);
    foundation::RunLoop::main().runUntilIdle();
    kit::modals::reset();
    return 0;
}

} // namespace fuzzing
