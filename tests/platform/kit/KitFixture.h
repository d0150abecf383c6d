#pragma once

#include "kit/Application.h"
#include "BuildPaths.h"
#include "kit/Driver.h"
#include "kit/Renderer.h"
#include "kit/Storyboard.h"

#include "foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kittest {

// Every kit test starts from a fresh application on the manual clock, with the fixture resources.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main().reset();
        kit::Application::shared().reset();
        kit::Bundle::main().setRoot(std::string(QIRV_TEST_DATA) + "/kit");
    }
    void TearDown() override {
        kit::Application::shared().reset();
        foundation::RunLoop::main().reset();
    }

    // A window showing root, as the application's launch does.
    std::shared_ptr<kit::Window> show(std::shared_ptr<kit::ViewController> root) {
        auto window = std::make_shared<kit::Window>(kit::Application::shared().mainScreenBounds());
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
        return window;
    }

    kit::Driver driver;
};

// A screen that writes its life-cycle calls into a shared log ("A will-appear").
class Recorder : public kit::ViewController {
public:
    Recorder(std::string name, std::shared_ptr<std::vector<std::string>> log) : m_name(std::move(name)), m_log(std::move(log)) {}
    void viewDidLoad() override { note("did-load"); }
    void viewWillAppear(bool) override { note("will-appear"); }
    void viewDidAppear(bool) override { note("did-appear"); }
    void viewWillDisappear(bool) override { note("will-disappear"); }
    void viewDidDisappear(bool) override { note("did-disappear"); }
    void didReceiveMemoryWarning() override { note("memory-warning"); }
    void touchesBegan() override { note("touches"); }

private:
    void note(const std::string& what) { m_log->push_back(m_name + " " + what); }
    std::string m_name;
    std::shared_ptr<std::vector<std::string>> m_log;
};

} // namespace kittest
