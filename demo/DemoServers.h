#pragma once

#include "demo/AppServer.h"
#include "demo/ExamOfficeServer.h"
#include "demo/MerchantKey.h"
#include "demo/PaymentServer.h"
#include "demo/PaymentService.h"
#include "demo/World.h"
#include "demo/WorldStore.h"

#include "foundation/Files.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace demo {

struct DemoOptions {
    int examPort = 0;     // 0 picks a free port
    int appPort = 0;
    std::string stateDir; // holds the merchant key; "" makes a temporary folder, removed again by the destructor
    NowFunction now = {}; // the world's clock; empty = the system clock
    // With both ports 0: come back on the ports of the last start when they are free (kept in the state folder
    // as "ports"), so that addresses stored from the last start stay right; free ones otherwise.
    bool samePortsAsLastStart = false;
    // Keep what people change in the world in the state folder ("world.json", and "world.journal" for the changes
    // since, each on disk before it is answered) and start from it next time; the sample world's dates still
    // follow `now`.
    bool keepWorld = false;
    // Also offer the payment service at an address of its own (paymentUrl()), for a shell that runs apart.
    bool paymentServer = false;
    int paymentPort = 0;
    // Where the servers say what a person should know (a kept world that could not be used or written);
    // empty: standard error.
    std::function<void(const std::string&)> notice = {};
};

// The exam-office server, the application server and the payment service over one sample world, all on
// 127.0.0.1. The shell starts them when no server addresses are given; tests start them on free ports.
class DemoServers {
public:
    explicit DemoServers(DemoOptions options = {});
    ~DemoServers();
    DemoServers(const DemoServers&) = delete;
    DemoServers& operator=(const DemoServers&) = delete;

    // Makes the key pair and the world and starts both servers; false (see lastError()) when a port is taken or
    // the state folder cannot hold the key.
    bool start();
    // With DemoOptions::keepWorld the state folder is this process's alone while the servers exist: start() and
    // listen() fail, writing nothing, when another process holds it ("DIR is in use by process N").
    // start() in two steps, for a caller that has other work meanwhile. listen() binds both ports: the addresses
    // are known from then on and requests wait in the listen queue. serve() reads or makes the key, makes the
    // world and starts answering (a key it cannot have stops the servers again). serve() may run on another
    // thread than listen(), but nothing else may use these servers until it has returned.
    bool listen();
    bool serve();
    void stop();

    std::string examBaseUrl() const; // "http://127.0.0.1:P/"; the application adds "kvt/appAction_…"
    std::string appBaseUrl() const;  // "http://127.0.0.1:Q/"; the application adds "api/app2/…"
    // "http://127.0.0.1:R/pay" with DemoOptions::paymentServer; "" otherwise.
    std::string paymentUrl() const;

    ExamOfficeServer& exam() { return m_exam; }
    AppServer& app() { return m_app; }
    PaymentService& payment() { return m_payment; }
    // The payment service's own address (DemoOptions::paymentServer).
    PaymentServer& paymentServer() { return m_paymentServer; }
    // The sample world; hold world().mutex() while reading or changing it.
    World& world() { return *m_world; }

    // The merchant key the application signs orders with (its merchant-key setting).
    std::string merchantPrivateKeyPem() const;
    std::string merchantPrivateKeyBase64() const;
    std::string merchantPublicKeyPem() const;
    std::string merchantKeyPath() const;
    // The kept world's file with DemoOptions::keepWorld; "" otherwise.
    std::string keptWorldPath() const;
    const std::string& stateDir() const { return m_stateDir; }
    const std::string& lastError() const { return m_error; }

private:
    DemoOptions m_options;
    std::string m_stateDir;
    bool m_ownsStateDir = false;
    // Held from the first start to the end with DemoOptions::keepWorld; let go after the last write.
    std::optional<foundation::FolderLock> m_lock;
    std::optional<MerchantKey> m_key;
    std::shared_ptr<World> m_world;
    ExamOfficeServer m_exam;
    AppServer m_app;
    PaymentService m_payment;
    PaymentServer m_paymentServer{m_payment};
    // After the world: it is written out for the last time before the world can go.
    std::unique_ptr<WorldStore> m_store;
    std::string m_error;
    bool makeStateDir();
    bool bindLastPorts();
    bool bindPorts();
    bool loadKey();

    std::string m_keyPem;
    bool m_started = false;
    bool m_listening = false;
};

} // namespace demo
