#pragma once

// A fresh application with a window for the extended toolkit's tests: nothing queued on the run loop, no
// HUD, alert or picker sheet, an empty image loader and a home folder of its own.

#include "kit/Application.h"
#include "kit/Driver.h"
#include "kit/ImageLoader.h"
#include "kit/ImagePicker.h"
#include "kit/PickerSheets.h"
#include "kit/Renderer.h"

#include "foundation/Files.h"
#include "foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace kitx {

class ExtendedKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main().reset();
        kit::Application::shared().reset();
        kit::PickerSheet::reset();
        kit::ImageLoader::shared().reset();
        kit::ImagePickerController::setCameraAvailable(true);
        m_home = std::filesystem::temp_directory_path() /
                 ("qirv-kitx-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_home);
        ASSERT_TRUE(foundation::AppFolders::setHome(m_home));
    }

    void TearDown() override {
        foundation::Background::settle();
        kit::PickerSheet::reset();
        kit::ImageLoader::shared().reset();
        kit::Application::shared().reset();
        foundation::RunLoop::main().reset();
        std::error_code ec;
        std::filesystem::remove_all(m_home, ec);
    }

    // A window showing this screen, as the application's start-up makes one.
    void showInWindow(const std::shared_ptr<kit::ViewController>& root) {
        m_window = std::make_shared<kit::Window>(kit::Application::shared().mainScreenBounds());
        m_window->setRootViewController(root);
        m_window->makeKeyAndVisible();
    }

    void advance(double seconds) { foundation::RunLoop::main().advance(seconds); }
    void runUntilIdle() { foundation::RunLoop::main().runUntilIdle(); }
    // Lets background work finish and its main-queue answers run.
    void settle() { ASSERT_TRUE(foundation::Background::settle()); }
    std::string screen() const { return kit::renderScreen(); }

    kit::Driver driver;
    std::shared_ptr<kit::Window> m_window;
    std::filesystem::path m_home;
};

} // namespace kitx
