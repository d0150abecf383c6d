#include "foundation/Files.h"
#include "foundation/KeyedArchive.h"
#include "foundation/PropertyList.h"
#include "foundation/Values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using foundation::Json;
namespace fd = foundation;
namespace PropertyList = foundation::PropertyList;

namespace {

constexpr int kLimit = fd::kMaxNestingDepth;

std::string repeat(const std::string& piece, int times) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// depth arrays inside each other: "[[[...]]]".
std::string nestedArrays(int depth) {
    return repeat("[", depth) + repeat("]", depth);
}
// {"a":{"a":...{}}} with depth objects.
std::string nestedObjects(int depth) {
    return repeat("{\"a\":", depth - 1) + "{}" + repeat("}", depth - 1);
}

// An XML property list of depth arrays.
std::string xmlArrays(int depth) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + repeat("<array>", depth) +
           repeat("</array>", depth) + "</plist>";
}

// A binary property list by hand: objects given as their encoded bytes, references one byte wide unless
// there are more than 255 objects (then four).
std::string binaryList(const std::vector<std::string>& objects, std::uint64_t top = 0) {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    std::uint64_t table = out.size();
    for (std::uint64_t offset : offsets)
        for (int shift = 56; shift >= 0; shift -= 8)
            out += static_cast<char>((offset >> shift) & 0xFF);
    std::string trailer(6, '\0');
    trailer += static_cast<char>(8);                            // offset size
    trailer += static_cast<char>(objects.size() > 255 ? 4 : 1); // reference size
    for (std::uint64_t value : {static_cast<std::uint64_t>(objects.size()), top, table})
        for (int shift = 56; shift >= 0; shift -= 8)
            trailer += static_cast<char>((value >> shift) & 0xFF);
    return out + trailer;
}

std::string reference(std::uint64_t index, std::size_t objects) {
    if (objects <= 255) return std::string(1, static_cast<char>(index));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((index >> shift) & 0xFF);
    return out;
}

// A chain of depth arrays, each holding the next; the last holds nothing.
std::string binaryChain(int depth) {
    std::vector<std::string> objects;
    auto count = static_cast<std::size_t>(depth);
    for (int i = 0; i + 1 < depth; ++i)
        objects.push_back("\xA1" + reference(static_cast<std::uint64_t>(i + 1), count));
    objects.push_back("\xA0");
    return binaryList(objects);
}

// levels arrays, each naming the next one twice: a few bytes that unfold into 2^levels values.
std::string binaryFanOut(int levels) {
    std::vector<std::string> objects;
    for (int i = 0; i < levels; ++i) {
        std::string ref = reference(static_cast<std::uint64_t>(i + 1), static_cast<std::size_t>(levels + 1));
        objects.push_back("\xA2" + ref + ref);
    }
    objects.push_back("\x08"); // false
    return binaryList(objects);
}

} // namespace

// Arrays and objects nested past the limit are not JSON, however they are written; up to it they are.
TEST(NestingLimitTest, JsonDeeperThanTheLimitIsNotJson) {
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    const Case cases[] = {
        {"arrays at the limit", nestedArrays(kLimit), true},
        {"arrays one past the limit", nestedArrays(kLimit + 1), false},
        {"objects at the limit", nestedObjects(kLimit), true},
        {"objects one past the limit", nestedObjects(kLimit + 1), false},
        {"a reply field nesting 100,000 levels", R"({"status":1,"msg":)" + nestedArrays(100000) + "}", false},
        {"an init reply whose msg nests 30,000 arrays", R"({"update":1,"msg":)" + nestedArrays(30000) + "}", false},
        {"mixed arrays and objects past the limit", repeat("[{\"k\":", 70) + "1" + repeat("}]", 70), false},
        {"unclosed deep arrays", repeat("[", 200000), false},
        // Brackets inside texts are letters, not nesting.
        {"brackets inside a text", "{\"msg\":\"" + repeat("[{", 5000) + "\"}", true},
        {"an escaped quote does not end the text", "[\"\\\"" + repeat("[", 500) + "\"]", true},
        {"an escaped backslash does end it", "[\"\\\\\"," + nestedArrays(kLimit) + "]", false},
        {"many shallow siblings", "[" + repeat("[[1]],", 20000) + "1]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fd::parseJson(c.text).has_value(), c.readable);
    }
}

// Every reader of stored or received property lists refuses one nested past the limit, or one that would
// unfold past all reason, and survives it; the writers refuse to write such a value.
TEST(NestingLimitTest, PropertyListsDeeperThanTheLimitOrWithBrokenTextsAreNotPropertyLists) {
    struct Case {
        const char* name;
        std::string bytes;
        bool readable;
    };
    const Case cases[] = {
        {"XML arrays at the limit", xmlArrays(kLimit), true},
        {"XML arrays one past the limit", xmlArrays(kLimit + 1), false},
        // Deep enough that anything walking it by recursion overflows the stack.
        {"XML arrays 200,000 deep", xmlArrays(200000), false},
        {"XML dictionaries deep",
         "<plist version=\"1.0\">" + repeat("<dict><key>a</key>", 5000) + "<true/>" + repeat("</dict>", 5000) +
             "</plist>",
         false},
        {"binary chain at the limit", binaryChain(kLimit), true},
        {"binary chain one past the limit", binaryChain(kLimit + 1), false},
        {"binary chain 200,000 deep", binaryChain(200000), false},
        {"binary object naming itself", binaryList({std::string("\xA1\x00", 2)}), false},
        {"binary objects naming each other", binaryList({"\xA1\x01", "\xA1\x00"}), false},
        {"binary fan-out unfolding into 2^40 values", binaryFanOut(40), false},
        {"binary fan-out of a thousand values", binaryFanOut(10), true},
        {"binary reference past the objects", binaryList({"\xA1\x05", "\x08"}), false},
        {"binary count past the end", binaryList({"\xAF\x10\xFF", "\x08"}), false},
        // A key with a zero character stops libplist's reader with an assertion; texts that are not UTF-8
        // would be changed by the next write.
        {"binary key with a zero character", binaryList({"\xD1\x01\x02", std::string("\x53k\x00y", 4), "\x09"}), false},
        {"binary UTF-16 text with a zero character", binaryList({"\xA1\x01", std::string("\x61\x00\x00", 3)}), false},
        {"binary key that is not UTF-8", binaryList({"\xD1\x01\x02", "\x52k\x80", "\x09"}), false},
        {"binary value that is not UTF-8", binaryList({"\xA1\x01", "\x52\xC0\xAF"}), false},
        {"binary key and text that are fine", binaryList({"\xD1\x01\x02", "\x52ok", "\x52\xC3\xA9"}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PropertyList::fromBytes(c.bytes).has_value(), c.readable);
    }

    Json deep = Json::array();
    for (int i = 1; i < kLimit; ++i)
        deep = Json::array({std::move(deep)});
    EXPECT_TRUE(PropertyList::isPropertyListValue(deep));
    Json tooDeep = Json::array({deep});
    EXPECT_FALSE(PropertyList::isPropertyListValue(tooDeep));
    EXPECT_FALSE(PropertyList::toXml(tooDeep).has_value());
    EXPECT_FALSE(fd::KeyedArchive::archive("UserModel", {{"email", tooDeep}}).has_value());
    EXPECT_FALSE(PropertyList::toXml({{"msg", "\xFF"}}).has_value());
    EXPECT_FALSE(PropertyList::toBinary({{"\xC0\xAF", 1}}).has_value());
    EXPECT_FALSE(PropertyList::toXml({{std::string("a\0b", 3), 1}}).has_value());
}

// A stored file nested past the limit (an "init.json" or user defaults written by anything but us) reads as
// no dictionary, and writing such a value leaves the file that was there.
TEST(NestingLimitTest, StoredFilesDeeperThanTheLimitReadAsMissing) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qirv-nesting-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    const auto file = folder / "init.json";

    const std::string deepDictionary = "<plist version=\"1.0\"><dict><key>msg</key>" + repeat("<array>", 30000) +
                                       repeat("</array>", 30000) + "</dict></plist>";
    ASSERT_TRUE(fd::writeFileAtomically(file, deepDictionary));
    EXPECT_FALSE(PropertyList::readDictionary(file).has_value());

    const Json old = {{"kaoshi_time", "2015-10-17"}};
    ASSERT_TRUE(PropertyList::writeDictionary(file, old));
    Json deep = Json::object();
    for (int i = 0; i < kLimit + 5; ++i)
        deep = Json{{"a", std::move(deep)}};
    EXPECT_FALSE(PropertyList::writeDictionary(file, deep));
    EXPECT_EQ(PropertyList::readDictionary(file), old);

    // A keyed archive (the stored user record) that nests past the limit is no record.
    EXPECT_FALSE(fd::KeyedArchive::unarchive(binaryChain(5000), "UserModel").has_value());
    std::filesystem::remove_all(folder);
}
