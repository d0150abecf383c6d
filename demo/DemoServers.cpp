#include "demo/DemoServers.h"

#include "foundation/Files.h"

#include <openssl/rand.h>

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <sstream>
#include <vector>

namespace demo {

namespace {

bool systemRandom(unsigned char* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::getrandom(out + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

DemoServers::DemoServers(DemoOptions options) : m_options(std::move(options)) {
    if (!m_options.notice)
        m_options.notice = [](const std::string& text) { std::cerr << "demo servers: " << text << std::endl; };
}

DemoServers::~DemoServers() {
    stop();
    if (m_ownsStateDir && !m_stateDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_stateDir, ignored);
    }
}

bool DemoServers::start() {
    if (m_started) return true;
    m_error.clear();
    // The key first: a folder that cannot hold it is reported before a port that is taken.
    return makeStateDir() && loadKey() && listen() && serve();
}

bool DemoServers::makeStateDir() {
    if (m_stateDir.empty()) {
        if (!m_options.stateDir.empty()) {
            m_stateDir = m_options.stateDir;
        } else {
            std::string pattern = (std::filesystem::temp_directory_path() / "qirv-demo-XXXXXX").string();
            std::vector<char> buffer(pattern.begin(), pattern.end());
            buffer.push_back('\0');
            if (!::mkdtemp(buffer.data())) {
                m_error = "cannot make a temporary state folder";
                return false;
            }
            m_stateDir = buffer.data();
            m_ownsStateDir = true;
        }
    }
    // A kept world is written back whole: two processes on one folder would each undo the other's changes.
    if (m_options.keepWorld && !m_lock) {
        ::mkdir(m_stateDir.c_str(), 0700);
        m_lock = foundation::FolderLock::take(m_stateDir, &m_error);
        if (!m_lock) return false;
    }
    return true;
}

bool DemoServers::loadKey() {
    if (m_key) return true;
    m_key = MerchantKey::loadOrCreate(m_stateDir, &m_error);
    if (!m_key) return false;
    // The text the application is handed, made while nobody waits for it.
    m_keyPem = m_key->privateKeyPem();
    return true;
}

bool DemoServers::listen() {
    if (m_started || m_listening) return true;
    m_error.clear();
    if (!makeStateDir()) return false;
    if (!bindLastPorts() && !bindPorts()) return false;
    if (m_options.paymentServer && !m_paymentServer.bind(m_options.paymentPort)) {
        m_error = "cannot listen on 127.0.0.1:" + std::to_string(m_options.paymentPort) + " (payment service)";
        m_exam.stop();
        m_app.stop();
        return false;
    }
    m_listening = true;
    return true;
}

bool DemoServers::bindPorts() {
    if (!m_exam.bind(m_options.examPort)) {
        m_error = "cannot listen on 127.0.0.1:" + std::to_string(m_options.examPort) + " (exam office)";
        return false;
    }
    if (!m_app.bind(m_options.appPort)) {
        m_error = "cannot listen on 127.0.0.1:" + std::to_string(m_options.appPort) + " (application server)";
        m_exam.stop();
        return false;
    }
    if (m_options.samePortsAsLastStart && m_options.examPort == 0 && m_options.appPort == 0) {
        // Kept for the next start; a folder that cannot keep them only costs that start its old addresses.
        ::mkdir(m_stateDir.c_str(), 0700);
        foundation::writeFileAtomically(std::filesystem::path(m_stateDir) / "ports",
                                        std::to_string(m_exam.port()) + ' ' + std::to_string(m_app.port()) + '\n',
                                        0600);
    }
    return true;
}

bool DemoServers::bindLastPorts() {
    if (!m_options.samePortsAsLastStart || m_options.examPort != 0 || m_options.appPort != 0) return false;
    int exam = 0;
    int app = 0;
    // Read as every file is: anything but a small regular file in its place is no ports of a last start.
    const foundation::BoundedRead read =
        foundation::readFileWithin(std::filesystem::path(m_stateDir) / "ports", foundation::kSmallFileLimit);
    std::istringstream in(read.bytes);
    if (read.outcome != foundation::BoundedRead::Outcome::Read || !(in >> exam >> app) || exam <= 0 || exam > 65535 || app <= 0 || app > 65535 || exam == app) return false;
    if (!m_exam.bind(exam)) return false;
    if (!m_app.bind(app)) {
        m_exam.stop();
        return false;
    }
    return true;
}

bool DemoServers::serve() {
    if (m_started) return true;
    if (!m_listening) return false;
    m_listening = false;
    // The key (read, checked and written out for the application) is made beside the world, and the servers
    // answer as soon as the world is there: only the payment service needs the key, and nothing pays before
    // serve() has returned. Until the key is there only its own thread touches it (and the last error).
    std::future<bool> keyed = std::async(std::launch::async, [this] { return loadKey(); });
    // A world is made once; a restart keeps what happened in it. A kept world that cannot be used leaves the sample
    // world as it was made.
    if (!m_world) {
        m_world = std::make_shared<World>(m_exam.baseUrl(), m_app.baseUrl(), m_options.now);
        if (m_options.keepWorld) {
            m_store = std::make_unique<WorldStore>(m_stateDir, m_options.notice);
            if (!m_store->load(*m_world))
                m_world = std::make_shared<World>(m_exam.baseUrl(), m_app.baseUrl(), m_options.now);
            m_store->watch(m_world);
        }
    }
    m_exam.setWorld(m_world);
    m_app.setWorld(m_world);

    // Payment notifications are signed with a key only this process knows, drawn from the system's random
    // source (OpenSSL's generator would first set itself up at a cost of 3 million instructions).
    unsigned char secret[32];
    if (!systemRandom(secret, sizeof secret)) RAND_bytes(secret, sizeof secret);
    const std::string notificationKey(reinterpret_cast<const char*>(secret), sizeof secret);
    m_exam.setNotificationKey(notificationKey);
    m_payment.setNotificationKey(notificationKey);

    const bool running = m_exam.run() && m_app.run();
    // A key that cannot be had is reported before servers that did not start, as start() reports it.
    if (!keyed.get()) {
        stop();
        return false;
    }
    if (!running) {
        m_error = "the servers did not start";
        stop();
        return false;
    }
    // Writing the public key out as text and reading it back costs more than the rest of the start.
    m_payment.setMerchantKey(m_key->key());
    // The payment service's own address answers once the service has the key it checks orders with.
    if (m_options.paymentServer && !m_paymentServer.run()) {
        m_error = "the payment service did not start";
        stop();
        return false;
    }
    // A restart comes back on the same ports, so the addresses in the world stay right.
    m_options.examPort = m_exam.port();
    m_options.appPort = m_app.port();
    if (m_options.paymentServer) m_options.paymentPort = m_paymentServer.port();
    m_started = true;
    return true;
}

void DemoServers::stop() {
    m_exam.stop();
    m_app.stop();
    m_paymentServer.stop();
    // Every change a person was told of is on disk already; world.json alone holds them once the servers are gone.
    if (m_store) m_store->flush();
    m_started = false;
    m_listening = false;
}

std::string DemoServers::examBaseUrl() const {
    return m_world ? m_world->examBaseUrl() : m_exam.baseUrl();
}

std::string DemoServers::appBaseUrl() const {
    return m_world ? m_world->appBaseUrl() : m_app.baseUrl();
}

std::string DemoServers::paymentUrl() const {
    return m_paymentServer.running() ? m_paymentServer.payUrl() : std::string();
}

std::string DemoServers::keptWorldPath() const {
    return m_options.keepWorld ? (std::filesystem::path(m_stateDir) / WorldStore::kFileName).string() : std::string();
}

std::string DemoServers::merchantPrivateKeyPem() const {
    return m_key ? m_keyPem : std::string();
}

std::string DemoServers::merchantPrivateKeyBase64() const {
    return m_key ? m_key->privateKeyBase64() : std::string();
}

std::string DemoServers::merchantPublicKeyPem() const {
    return m_key ? m_key->publicKeyPem() : std::string();
}

std::string DemoServers::merchantKeyPath() const {
    return m_key ? m_key->path() : std::string();
}

} // namespace demo
