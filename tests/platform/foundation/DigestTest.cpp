/*
 * Checks the digest and encoding helpers against fixed vectors. The md5 and sha1 results are
 * checked in their hex form, and upToFirstZero cuts a string at its first zero character before
 * hashing. Base64 is checked both ways, and its wrapped form must split on CR LF into lines that
 * join back into the unwrapped form. Malformed base64 must decode to a result that tests false,
 * while spaces and line breaks around or inside valid input are skipped.
 */
#include "foundation/Digest.h"

#include <gtest/gtest.h>

namespace fd = foundation;

TEST(DigestTest, Md5OfRfc1321TestSuite) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, expected] : vectors) {
        SCOPED_TRACE(input);
        // By default hex writes lowercase digits, which is why every expected digest is lowercase.
        EXPECT_EQ(fd::hex(fd::md5(input)), expected);
    }
}

TEST(DigestTest, TextWithAZeroCharacterIsHashedUpToIt) {
    // The explicit length of 7 keeps the zero and "def"; built from the literal alone, the string
    // would stop at the zero.
    std::string withZero("abc\0def", 7);
    EXPECT_EQ(fd::upToFirstZero(withZero), "abc");
    EXPECT_EQ(fd::hex(fd::md5(fd::upToFirstZero(withZero))), "900150983cd24fb0d6963f7d28e17f72");
    // md5 hashes all seven bytes, including the zero, so the digest differs from the digest of
    // "abc".
    EXPECT_NE(fd::hex(fd::md5(withZero)), "900150983cd24fb0d6963f7d28e17f72");
    // A zero in the first position gives the empty string.
    EXPECT_EQ(fd::upToFirstZero(std::string("\0x", 2)), "");
    EXPECT_EQ(fd::upToFirstZero("no zero"), "no zero");
}

TEST(DigestTest, HexAndSha1) {
    EXPECT_EQ(fd::hex(std::string("\x00\xab\xFF", 3)), "00abff");
    // Passing true asks for uppercase digits.
    EXPECT_EQ(fd::hex(std::string("\x00\xab\xFF", 3), true), "00ABFF");
    EXPECT_EQ(fd::hex(fd::sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(DigestTest, Base64WithAndWithoutLineBreaks) {
    const std::pair<const char*, const char*> rfc4648[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [raw, encoded] : rfc4648) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(fd::base64Encode(raw), encoded);
        // An encoding this short fits on one line, so wrapping must leave it unchanged.
        EXPECT_EQ(fd::base64Encode(raw, true), encoded);
        EXPECT_EQ(fd::base64Decode(encoded), raw);
    }

    // These sizes sit on the line boundary. 48 bytes encode to exactly 64 characters, 47 bytes
    // give 64 characters with padding, and 49 bytes give 68 characters, which is two lines. 96
    // bytes give two full lines with no break at the end.
    for (std::size_t size : {47u, 48u, 49u, 96u, 97u, 1000u}) {
        SCOPED_TRACE(size);
        std::string bytes;
        // Stepping by 37 modulo 256 spreads the values over the whole byte range, including bytes
        // above 127.
        for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i * 37 % 256));
        std::string plain = fd::base64Encode(bytes);
        std::string wrapped = fd::base64Encode(bytes, true);
        EXPECT_EQ(plain.find_first_of("\r\n"), std::string::npos);
        // Every line but the last is exactly 64 characters, lines end in CR LF, nothing trails.
        std::size_t start = 0;
        std::string joined;
        for (;;) {
            std::size_t end = wrapped.find("\r\n", start);
            std::string line = wrapped.substr(start, end == std::string::npos ? std::string::npos : end - start);
            joined += line;
            if (end == std::string::npos) {
                EXPECT_GT(line.size(), 0u);
                EXPECT_LE(line.size(), 64u);
                break;
            }
            EXPECT_EQ(line.size(), 64u);
            start = end + 2;
        }
        EXPECT_EQ(joined, plain);
        EXPECT_NE(wrapped.back(), '\n');
        // A line break appears only once the encoding is longer than 64 characters.
        EXPECT_EQ(wrapped.find('\n') == std::string::npos, plain.size() <= 64);
        EXPECT_EQ(fd::base64Decode(wrapped), bytes);
        EXPECT_EQ(fd::base64Decode(plain), bytes);
    }
}

TEST(DigestTest, Base64DecodeRefusesWhatIsNotBase64) {
    // Each string breaks a rule: padding is short, missing or misplaced, data follows the padding,
    // or a byte falls outside the alphabet.
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v!", "Zg==Zg==", "=Zg=", "Zm9v\x80"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(fd::base64Decode(bad));
    }
    // Leading and trailing spaces and an inner CR LF are skipped, which is what lets the wrapped
    // form decode.
    EXPECT_EQ(fd::base64Decode(" Zm9v\r\nYmFy "), "foobar");
}
