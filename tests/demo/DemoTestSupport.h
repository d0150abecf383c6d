#pragma once

#include "demo/DemoServers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <openssl/evp.h>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace demotest {

// A fixed moment (2026-12-14 10:00 UTC) so that dates in replies can be predicted.
inline constexpr std::int64_t kNow = 1797242400;

inline constexpr const char* kZhangWei = "zhangwei@example.com";
inline constexpr const char* kZhangWeiKey = "3f9a1c0e7b2d4a68b5e1c9d27f40a813";
inline constexpr const char* kDemoAccount = "demo@qirv.cn";
inline constexpr const char* kDemoKey = "5b1d8e3f2a7c4d9e8f0a1b2c3d4e5f60";
// MD5 of "123456", the sample accounts' password.
inline constexpr const char* kPasswordHash = "e10adc3949ba59abbe56e057f20f883e";

struct HttpReply {
    int status = 0; // 0: no answer at all
    std::string contentType;
    std::string body;

    nlohmann::json json() const; // discarded (is_discarded()) when the body is not JSON
};

// GET base + target with the target sent exactly as written (no escaping by the client).
HttpReply fetch(const std::string& baseUrl, const std::string& target, double timeoutSeconds = 10);

// Standard Base64 on one line.
std::string base64(const std::string& bytes);

// A state folder shared by every test of the binary, so the merchant key is made once.
const std::string& sharedStateDir();

// Every key of `expected` is in `actual` with an equal value; objects compare recursively, arrays element by
// element and of equal length, except that an array whose last expected element is the text "..." only needs
// to start with the elements before it.
::testing::AssertionResult jsonContains(const nlohmann::json& actual, const nlohmann::json& expected);

// Signing as the application's order signer does: RSA PKCS #1 v1.5 over SHA-1, Base64 with "+", "/" and "="
// escaped.
std::shared_ptr<EVP_PKEY> readPrivateKey(const std::string& pem);
std::string signOrder(EVP_PKEY* key, const std::string& orderText);
// The application's order text for an order of zhangwei's ticket, notified to the exam office at `examBase`.
std::string orderText(const std::string& examBase, const std::string& oid, const std::string& fee);
std::string signedString(const std::string& text, const std::string& sign);
// An order signed with the servers' own merchant key.
std::string signedOrder(const demo::DemoServers& servers, const std::string& oid, const std::string& fee);

// A program started with its standard output and standard error on pipes read here and no standard input.
// It starts with SIGTERM, SIGINT, SIGHUP, SIGQUIT and SIGPIPE at their standard actions, whatever the test runner
// was given; a command that starts with nohup has SIGHUP ignored, as a person's does.
class ChildProgram {
public:
    explicit ChildProgram(const std::vector<std::string>& command);
    ~ChildProgram(); // kills the program if it is still running
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool started() const { return m_pid > 0; }
    void signal(int signal) const;
    // Reads until the standard output holds `text`; false when the program ended or `seconds` passed first.
    bool readUntil(const std::string& text, double seconds = 60);
    // Reads until the program's output ends (it has ended); false when `seconds` passed first.
    bool ends(double seconds = 60);
    // How it ended ("exited with 0", "ended by signal 9"), once it has.
    std::string status();
    // The rest of the line after `label` in the standard output; empty when there is none.
    std::string valueOf(const std::string& label) const;

    const std::string& output() const { return m_output; }
    const std::string& errors() const { return m_errors; }

private:
    // Reads what either stream has until done() holds, both end or the deadline passes.
    bool readWhile(const std::function<bool()>& done, double seconds);

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_output;
    std::string m_errors;
    std::optional<int> m_status;
};

// Fresh demo servers on free ports for every test, on the fixed clock.
class DemoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // What SetUp starts the servers with.
    virtual demo::DemoOptions options();

    HttpReply exam(const std::string& operation, const std::string& query);
    HttpReply app(const std::string& operation, const std::string& query);
    // Address placeholders and years of the sample replies filled in for these servers:
    // {A} {E} {E_HOST} {Y} {YP} {YN} {T_PAID} {T_NEW}.
    std::string fill(std::string text) const;
    nlohmann::json sample(const std::string& text) const { return nlohmann::json::parse(fill(text)); }
    int year() const;

    std::unique_ptr<demo::DemoServers> servers;
};

} // namespace demotest
