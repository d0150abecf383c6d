// The demo services' own client (the payment service's notification to the exam office): what a server sends it
// stays inside the bounds of the application's client.

#include "demo/HttpGet.h"

#include "net/Transport.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

// `size` zero bytes compressed as gzip: a thousandth of their size on the wire.
std::string gzipOfZeros(std::size_t size) {
    z_stream stream{};
    // 15 + 16: a gzip wrapper around the deflate stream.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    const std::string zeros(1024 * 1024, '\0');
    std::string out;
    char buffer[64 * 1024];
    for (std::size_t left = size; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0) {
            const std::size_t chunk = std::min(left, zeros.size());
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
            stream.avail_in = static_cast<uInt>(chunk);
            left -= chunk;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        deflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    int state = Z_OK;
    while (state != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        state = deflate(&stream, Z_FINISH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    deflateEnd(&stream);
    return out;
}

struct Served {
    const char* name;
    // Made when the case runs: the large bodies are not held by every run of the test program.
    std::function<support::Reply()> reply;
    bool answered;
};

void PrintTo(const Served& s, std::ostream* os) {
    *os << s.name;
}

class PaymentClientBounds : public testing::TestWithParam<Served> {};

// A compressed body it did not ask for is not expanded (a 40 MB answer that came as 40 KB is no answer), and a
// body past the application's own limit is not taken whole.
TEST_P(PaymentClientBounds, TakesOnlyWhatItAskedForWithinTheBodyLimit) {
    const Served& served = GetParam();
    const support::Reply reply = served.reply();
    support::TestServer server;
    server.reply("/pay", reply);
    // Time enough in all for 32 MB on a loaded machine: the bounds looked at here are the body's.
    const std::optional<demo::HttpAnswer> answer = demo::httpGet(server.url("pay"), {{"order", "x"}}, 120);
    ASSERT_EQ(server.requestCount(), 1u);
    const std::optional<std::string> accepted = server.lastRequest().header("Accept-Encoding");
    EXPECT_TRUE(!accepted || *accepted == "identity") << *accepted;
    if (!served.answered) {
        EXPECT_FALSE(answer) << "a body of " << answer->body.size() << " bytes was taken";
        return;
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, reply.body);
}

const std::size_t kLimit = net::CurlTransport::Limits{}.maxBodyBytes;

INSTANTIATE_TEST_SUITE_P(
    Replies, PaymentClientBounds,
    testing::Values(Served{"plain",
                           [] {
                               return support::Reply::json({{"returnUrl", "Korvel://x"}});
                           },
                           true},
                    Served{"gzip_bomb",
                           [] {
                               return support::Reply::text(gzipOfZeros(40 * 1024 * 1024), "application/json")
                                   .withHeader("Content-Encoding", "gzip");
                           },
                           false},
                    Served{"at_the_body_limit",
                           [] { return support::Reply::text(std::string(kLimit, 'a'), "text/plain"); }, true},
                    Served{"past_the_body_limit",
                           [] { return support::Reply::text(std::string(kLimit + 1, 'a'), "text/plain"); }, false}),
    [](const testing::TestParamInfo<Served>& info) { return std::string(info.param.name); });

} // namespace
