#include "DemoTestSupport.h"

#include "support/Spawn.h"

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace demotest {

nlohmann::json HttpReply::json() const {
    return nlohmann::json::parse(body, nullptr, false);
}

HttpReply fetch(const std::string& baseUrl, const std::string& target, double timeoutSeconds) {
    // baseUrl is "http://127.0.0.1:P/"
    const std::size_t colon = baseUrl.rfind(':');
    const int port = std::stoi(baseUrl.substr(colon + 1));
    httplib::Client client("127.0.0.1", port);
    client.set_url_encode(false);
    const auto timeout = std::chrono::duration<double>(timeoutSeconds);
    client.set_read_timeout(std::chrono::duration_cast<std::chrono::microseconds>(timeout));
    HttpReply reply;
    if (auto result = client.Get(target.c_str())) {
        reply.status = result->status;
        reply.contentType = result->get_header_value("Content-Type");
        reply.body = result->body;
    }
    return reply;
}

std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    return out;
}

std::shared_ptr<EVP_PKEY> readPrivateKey(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(""));
    BIO_free(bio);
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

std::string signOrder(EVP_PKEY* key, const std::string& orderText) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t length = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, key);
    EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(orderText.data()), orderText.size());
    std::string signature(length, '\0');
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(orderText.data()), orderText.size());
    EVP_MD_CTX_free(ctx);
    signature.resize(length);
    std::string escaped;
    for (const char c : base64(signature)) {
        if (c == '+') escaped += "%2B";
        else if (c == '/') escaped += "%2F";
        else if (c == '=') escaped += "%3D";
        else escaped.push_back(c);
    }
    return escaped;
}

std::string orderText(const std::string& examBase, const std::string& oid, const std::string& fee) {
    return "partner=\"2088000000000000\"&seller_id=\"pay@qirv.cn\"&out_trade_no=\"" + oid +
           "\"&subject=\"010116100123\"&body=\"010116100123\"&total_fee=\"" + fee + "\"&notify_url=\"" + examBase +
           "kvt/appAction_checkPay.action\"&service=\"mobile.securitypay.pay\"&payment_type=\"1\"&_input_charset=\"UTF-"
           "8\"&it_b_pay=\"30m\"";
}

std::string signedString(const std::string& text, const std::string& sign) {
    return text + "&sign=\"" + sign + "\"&sign_type=\"RSA\"";
}

std::string signedOrder(const demo::DemoServers& servers, const std::string& oid, const std::string& fee) {
    const std::string text = orderText(servers.examBaseUrl(), oid, fee);
    return signedString(text, signOrder(readPrivateKey(servers.merchantPrivateKeyPem()).get(), text));
}

namespace {

struct StateDir {
    std::string path;
    StateDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qirv-demo-test-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
        path = buffer.data();
    }
    ~StateDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

void compare(const nlohmann::json& actual, const nlohmann::json& expected, const std::string& where,
             std::vector<std::string>& problems) {
    if (expected.is_object()) {
        if (!actual.is_object()) {
            problems.push_back(where + ": expected an object, got " + actual.dump());
            return;
        }
        for (const auto& [key, value] : expected.items()) {
            if (!actual.contains(key)) {
                problems.push_back(where + "." + key + ": missing");
                continue;
            }
            compare(actual[key], value, where + "." + key, problems);
        }
        return;
    }
    if (expected.is_array()) {
        if (!actual.is_array()) {
            problems.push_back(where + ": expected an array, got " + actual.dump());
            return;
        }
        std::size_t count = expected.size();
        const bool prefix = count > 0 && expected.back() == "...";
        if (prefix) --count;
        if (prefix ? actual.size() < count : actual.size() != count) {
            problems.push_back(where + ": " + std::to_string(actual.size()) + " elements, expected " +
                               (prefix ? "at least " : "") + std::to_string(count));
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            compare(actual[i], expected[i], where + "[" + std::to_string(i) + "]", problems);
        }
        return;
    }
    if (actual != expected) problems.push_back(where + ": " + actual.dump() + " != expected " + expected.dump());
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
}

} // namespace

const std::string& sharedStateDir() {
    static StateDir dir;
    return dir.path;
}

::testing::AssertionResult jsonContains(const nlohmann::json& actual, const nlohmann::json& expected) {
    std::vector<std::string> problems;
    compare(actual, expected, "reply", problems);
    if (problems.empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    for (const auto& problem : problems) failure << problem << "\n";
    failure << "whole reply: " << actual.dump();
    return failure;
}

ChildProgram::ChildProgram(const std::vector<std::string>& command) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    m_pid = support::spawnProgram(command, actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    m_out = out[0];
    m_err = err[0];
}

ChildProgram::~ChildProgram() {
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        int ignored = 0;
        while (::waitpid(m_pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_out >= 0) ::close(m_out);
    if (m_err >= 0) ::close(m_err);
}

void ChildProgram::signal(int signal) const {
    if (m_pid > 0) ::kill(m_pid, signal);
}

bool ChildProgram::readWhile(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        pollfd polled[2];
        nfds_t count = 0;
        for (const int fd : {m_out, m_err})
            if (fd >= 0) polled[count++] = {fd, POLLIN, 0};
        if (count == 0) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (::poll(polled, count, static_cast<int>(left.count())) <= 0) continue;
        for (nfds_t i = 0; i < count; ++i) {
            if (polled[i].revents == 0) continue;
            const bool isOut = polled[i].fd == m_out;
            char buffer[4096];
            const ssize_t got = ::read(polled[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ::close(polled[i].fd);
                (isOut ? m_out : m_err) = -1;
                continue;
            }
            (isOut ? m_output : m_errors).append(buffer, static_cast<std::size_t>(got));
        }
    }
    return true;
}

bool ChildProgram::readUntil(const std::string& text, double seconds) {
    return readWhile([&] { return m_output.find(text) != std::string::npos; }, seconds);
}

bool ChildProgram::ends(double seconds) {
    return readWhile([&] { return m_out < 0 && m_err < 0; }, seconds);
}

std::string ChildProgram::status() {
    if (m_pid <= 0) return "not started";
    if (!m_status) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_status = status;
    }
    if (WIFSIGNALED(*m_status)) return "ended by signal " + std::to_string(WTERMSIG(*m_status));
    if (WIFEXITED(*m_status)) return "exited with " + std::to_string(WEXITSTATUS(*m_status));
    return "status " + std::to_string(*m_status);
}

std::string ChildProgram::valueOf(const std::string& label) const {
    const std::size_t at = m_output.find(label);
    if (at == std::string::npos) return "";
    const std::size_t from = m_output.find_first_not_of(' ', at + label.size());
    const std::size_t end = m_output.find('\n', at);
    if (from == std::string::npos || end == std::string::npos || from > end) return "";
    return m_output.substr(from, end - from);
}

demo::DemoOptions DemoTest::options() {
    return demo::DemoOptions{.stateDir = sharedStateDir(), .now = [] { return kNow; }};
}

void DemoTest::SetUp() {
    servers = std::make_unique<demo::DemoServers>(options());
    ASSERT_TRUE(servers->start()) << servers->lastError();
}

void DemoTest::TearDown() {
    servers.reset();
}

HttpReply DemoTest::exam(const std::string& operation, const std::string& query) {
    return fetch(servers->examBaseUrl(), "/kvt/appAction_" + operation + ".action?" + query);
}

HttpReply DemoTest::app(const std::string& operation, const std::string& query) {
    return fetch(servers->appBaseUrl(), "/api/app2/" + operation + "?" + query);
}

int DemoTest::year() const {
    std::lock_guard lock(servers->world().mutex());
    return servers->world().currentYear();
}

std::string DemoTest::fill(std::string text) const {
    const int y = year();
    std::string examHost = servers->examBaseUrl().substr(7);
    replaceAll(text, "{YP}", std::to_string(y - 1));
    replaceAll(text, "{YN}", std::to_string(y + 1));
    replaceAll(text, "{Y}", std::to_string(y));
    replaceAll(text, "{A}", servers->appBaseUrl());
    replaceAll(text, "{E}", servers->examBaseUrl());
    replaceAll(text, "{E_HOST}", examHost);
    replaceAll(text, "{T_PAID}", std::to_string(kNow - 10 * 24 * 3600));
    replaceAll(text, "{T_NEW}", std::to_string(kNow - 3600));
    return text;
}

} // namespace demotest
