#include "DemoTestSupport.h"

#include "demo/Pictures.h"

#include <random>

namespace demotest {
namespace {

using LongRequests = DemoTest;

// Texts and photos travel in the query: a long feedback or a detailed photo makes a request target far longer
// than the 8 KB many servers stop at, and the demo servers answer it as any other.
TEST_F(LongRequests, AreAnsweredInFull) {
    std::string feedback;
    for (int i = 0; i < 1000; ++i) feedback += "考";
    std::string noise(300 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : noise) c = static_cast<char>(random());
    const std::string photo = demo::jpegPicture("a detailed photo", 32) + noise;
    const std::string longText(1536 * 1024, 'a');
    struct Case {
        const char* name;
        bool exam;
        std::string operation;
        std::string query;
        std::string key;
        std::string value;
    };
    const Case cases[] = {
        {"feedback of 1,000 characters", false, "addfb", "uid=" + std::string(kZhangWei) + "&rn=张伟&content=", "content",
         feedback},
        {"a detailed avatar photo", true, "savePicture",
         "uk=" + std::string(kZhangWeiKey) + "&uid=" + kZhangWei + "&imageBase64=", "imageBase64", base64(photo)},
        {"a target of 1.5 MB", false, "addfb", "uid=" + std::string(kZhangWei) + "&rn=张伟&content=", "content", longText},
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

} // namespace
} // namespace demotest
