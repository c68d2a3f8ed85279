/*
 * Encodes and decodes a table of known pairs in both directions, then checks that malformed text
 * gives no value instead of a partial result.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    struct Case {
        std::string_view bytes;
        std::string_view text;
    };
    // The last row passes its length, since a plain literal would end at its zero byte.
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string_view("\xff\xfe\x00", 3), "//4A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeBase64(c.bytes), c.text);
        EXPECT_EQ(decodeBase64(c.text), std::string(c.bytes)) << c.text;
    }
}

TEST(Base64, RefusesWhatIsNotPaddedBase64) {
    for (const std::string_view text :
         {"Zg", "Zg=", "Z===", "Zm9v!A==", "Zm=v", "=Zm9", "Zm9v\n"}) {
        EXPECT_FALSE(decodeBase64(text).has_value()) << text;
    }
}
