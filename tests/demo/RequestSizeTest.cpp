#include "DemoTestSupport.h"

#include "demo/Pictures.h"
#include "support/Loopback.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <vector>

namespace demotest {
namespace {

using support::connectTo;
using LongRequests = DemoTest;

// Texts and photos travel in the query: a long feedback or a detailed photo makes a request target far longer
// than the 8 KB many servers stop at, and the demo servers answer it as any other.
TEST_F(LongRequests, AreAnsweredInFull) {
    servers->exam().recordRequests(true);
    servers->app().recordRequests(true);
    std::string feedback;
    for (int i = 0; i < 1000; ++i)
        feedback += "考";
    std::string noise(300 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : noise)
        c = static_cast<char>(random());
    const std::string photo = demo::jpegPicture("a detailed photo", 32) + noise;
    // The whole target a little under the limit: the path and the other fields take the rest.
    const std::string longText(demo::HttpServerBase::kMaxTargetBytes - 1024, 'a');
    struct Case {
        const char* name;
        bool exam;
        std::string operation;
        std::string query;
        std::string key;
        std::string value;
    };
    const Case cases[] = {
        {"feedback of 1,000 characters", false, "addfb",
         "uid=" + std::string(kZhangWei) + "&rn=张伟&content=", "content", feedback},
        {"a detailed avatar photo", true, "savePicture",
         "uk=" + std::string(kZhangWeiKey) + "&uid=" + kZhangWei + "&imageBase64=", "imageBase64", base64(photo)},
        {"a target of nearly 1 MB", false, "addfb", "uid=" + std::string(kZhangWei) + "&rn=张伟&content=", "content",
         longText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string query = c.query + demo::percentEncode(c.value) + "&";
        ASSERT_GT(query.size(), 8192u);
        const HttpReply reply = c.exam ? exam(c.operation, query) : app(c.operation, query);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.json()["status"], 1) << reply.body.substr(0, 200);
        auto& server = c.exam ? static_cast<demo::HttpServerBase&>(servers->exam()) : servers->app();
        const auto recorded = server.lastRequestTo(c.operation);
        ASSERT_TRUE(recorded);
        EXPECT_EQ(recorded->text(c.key), c.value);
    }
    EXPECT_EQ(fetch(servers->examBaseUrl(), "/kvt/upload/head/zhangwei.jpg").body, photo);
    std::lock_guard lock(servers->world().mutex());
    EXPECT_EQ(servers->world().feedback[0]["content"], feedback);
}

// A target past the limit is refused with its own status, and the server goes on answering.
TEST_F(LongRequests, PastTheLimitAreRefusedAndTheServerGoesOn) {
    const std::string tooLong(demo::HttpServerBase::kMaxTargetBytes * 2, 'a');
    EXPECT_EQ(app("addfb", "rn=a&content=" + tooLong).status, 414);
    EXPECT_EQ(app("addfb", "rn=a&content=b&").json()["status"], 1);
    std::lock_guard lock(servers->world().mutex());
    EXPECT_EQ(servers->world().feedback.size(), 1u);
}

// Sends `bytes` to 127.0.0.1:port and returns what comes back before the server closes (or, with `closeEarly`,
// closes at once without reading).
std::string exchange(int port, const std::string& bytes, bool closeEarly = false) {
    const int sock = connectTo(port);
    std::string answer;
    if (sock < 0) return answer;
    if (::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()) && !closeEarly) {
        char buffer[4096];
        for (ssize_t n; (n = ::recv(sock, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(sock);
    return answer;
}

// Whether the server ended the connection without a byte: a clean refusal (FIN or reset). Waits for the server's
// word, at most 10 s.
bool refusedByServer(int sock) {
    pollfd polled{sock, POLLIN, 0};
    if (::poll(&polled, 1, 10000) <= 0) return false;
    char byte;
    return ::recv(sock, &byte, 1, 0) <= 0;
}

using ManyConnections = DemoTest;

// Connections that send nothing take the server's places up to its limit; every one past it is closed at once
// (the client is not left waiting), and once the idle ones are gone a normal request is answered again. No
// connection is kept after its answer, so none holds the connection's memory between requests.
TEST_F(ManyConnections, PastTheLimitAreRefusedAtOnceAndTheServerGoesOn) {
    const int port = servers->app().port();
    constexpr unsigned int kLimit = demo::HttpServerBase::kMaxConnections;
    std::vector<int> idle;
    for (unsigned int i = 0; i < kLimit; ++i) {
        idle.push_back(connectTo(port));
        ASSERT_GE(idle.back(), 0);
    }
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const int extra = connectTo(port);
        ASSERT_GE(extra, 0);
        EXPECT_TRUE(refusedByServer(extra));
        ::close(extra);
    }
    EXPECT_EQ(app("init", "").status, 0) << "answered past the limit";
    EXPECT_EQ(servers->app().openConnections(), kLimit);
    for (int sock : idle)
        ::close(sock);
    ASSERT_TRUE(servers->app().waitForOpenConnections(0, 10));
    const std::string answer = exchange(port, "GET /api/app2/acts?t=0& HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
    // The answer closed the connection (exchange reads until the server closes).
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
}

using BrokenRequests = DemoTest;

// Requests the server cannot read are refused or dropped, and it goes on answering the next.
TEST_F(BrokenRequests, AreRefusedAndTheServerGoesOn) {
    const int port = servers->app().port();
    const std::pair<const char*, std::string> cases[] = {
        {"a header without a colon", "GET /api/app2/init HTTP/1.1\r\nHost: 127.0.0.1\r\nbroken header\r\n\r\n"},
        {"a request line that is not HTTP", "HELLO\r\n\r\n"},
        {"a method the servers do not answer",
         "DELETE /api/app2/init HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::string answer = exchange(port, bytes);
        EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
        EXPECT_EQ(app("init", "").status, 200);
    }
    // A client that leaves halfway through its headers, or right after them.
    exchange(port, "GET /api/app2/init HTTP/1.1\r\nHost: 1", true);
    exchange(port, "GET /api/app2/acts?t=0 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true);
    EXPECT_EQ(app("init", "").status, 200);
    EXPECT_EQ(exchange(port, "HEAD /api/app2/init HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                  .rfind("HTTP/1.1 200", 0),
              0u);
}

} // namespace
} // namespace demotest
