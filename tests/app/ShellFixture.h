#pragma once

#include "shell/CommandInterpreter.h"
#include "BuildPaths.h"
#include "shell/Launch.h"

#include "foundation/RunLoop.h"
#include "kit/Alerts.h"
#include "kit/Application.h"
#include "kit/Driver.h"
#include "kit/Hud.h"
#include "kit/Storyboard.h"
#include "net/Reachability.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace shelltest {

inline std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(QIRV_TEST_DATA) / "shell" / name;
}

// A local server the probe screen asks: GET /answer replies "四十二" and counts the requests. While held,
// replies wait until release().
class AnswerServer {
public:
    AnswerServer() {
        m_server.Get("/answer", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            {
                std::unique_lock lock(m_mutex);
                m_released.wait(lock, [this] { return !m_held; });
            }
            res.set_content("四十二", "text/plain; charset=utf-8");
        });
        // The socket listens from here on; requests wait in its queue until the accept loop runs.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // A stop() that comes before the accept loop has started would be lost and join() would hang.
        while (!m_server.is_running()) std::this_thread::yield();
    }
    ~AnswerServer() {
        release();
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    std::atomic<int> hits{0};

    void hold() {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// The screen behind Probe.storyboard: each action starts one thing the shell has to wait for, answer or
// refuse.
class ShellProbeController : public kit::ViewController, public kit::AlertViewDelegate {
public:
    static inline int serverPort = 0;

    std::shared_ptr<kit::Label> answer;
    std::shared_ptr<kit::TextField> name;
    std::shared_ptr<kit::SegmentedControl> filter;

    void connect(kit::Connections& c) override {
        ViewController::connect(c);
        c.outlet("answer", answer);
        c.outlet("name", name);
        c.outlet("filter", filter);
        c.action("ask:", [this] { ask(); });
        c.action("cheer:", [] { kit::Hud::shared().showSuccessWithStatus("好了"); });
        c.action("warn:", [this] {
            kit::AlertView::make("提示", "确定要走吗?", weakSelf<kit::AlertViewDelegate>(), "取消", {"确定"})->show();
        });
        c.action("block:", [] { kit::Hud::shared().showWithStatus("请稍候", kit::Hud::Mask::Clear); });
        c.action("broken:", [this] { performSegueWithIdentifier("nowhere"); });
        c.action("network:", [this] {
            answer->text = net::Reachability::shared().isReachable() ? "有网络" : "没有网络";
        });
    }

    void clickedButtonAtIndex(kit::AlertView&, int index) override { answer->text = "选了 " + std::to_string(index); }

private:
    // The reply comes back on a background thread and is shown on the main thread, as the screens do it.
    void ask() {
        std::weak_ptr<kit::Label> label = answer;
        foundation::Background::run([label, port = serverPort] {
            httplib::Client client("127.0.0.1", port);
            auto reply = client.Get("/answer");
            std::string body = reply ? reply->body : "没有回答";
            foundation::MainQueue::async([label, body] {
                if (auto l = label.lock()) l->text = body;
            });
        });
    }
};

// A fresh application on the manual clock showing the probe screen, with the shell's interpreter over it.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main().reset();
        kit::Application::shared().reset();
        net::Reachability::shared().reset();
        kit::registerClass<ShellProbeController>("ShellProbeController");
        ShellProbeController::serverPort = server.port();
        auto launched = shell::launch(shell::fixtureLauncher(fixture("Probe.storyboard"), std::nullopt), {});
        ASSERT_EQ(launched.error, "");
    }
    void TearDown() override {
        foundation::Background::settle();
        kit::Application::shared().reset();
        net::Reachability::shared().reset();
        foundation::RunLoop::main().reset();
    }

    ShellProbeController& probe() {
        auto* probe = dynamic_cast<ShellProbeController*>(driver.topViewController());
        if (!probe) throw std::logic_error("the probe screen is not on top");
        return *probe;
    }

    AnswerServer server;
    kit::Driver driver;
    shell::CommandInterpreter shell{driver, true};
};

} // namespace shelltest
