#include "config/key_folding.hpp"

#include <string>

#include <gtest/gtest.h>

#include "config/config_file.hpp"
#include "config/json_reader.hpp"
#include "tests/config/render_value.hpp"

namespace {

std::string foldedText(std::string_view input) {
    const Expected<ConfigValue> tree = parseConfigText(input);
    return tree ? renderValue(*tree) : "error: " + tree.error().message();
}

} // namespace

TEST(KeyFolding, LowerCasesNamesReachableThroughObjects) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        {R"({"App":{"Model":"s","EXEC_MODE":"Cmd"}})",
         R"({"app":{"model":"s","exec_mode":"Cmd"}})"},
        {R"({"APP.MODEL":"s"})", R"({"app.model":"s"})"},
        // Lists are not entered: their objects keep names as written, at any depth.
        {R"({"A":[{"B":{"C":1}},[{"D":2}]],"E":{"F":[{"G":3}]}})",
         R"({"a":[{"B":{"C":1}},[{"D":2}]],"e":{"f":[{"G":3}]}})"},
        // Beyond ASCII, with the simple (one code point to one) mapping.
        {"{\"\xC3\x89T\xC3\x89\":1}", "{\"\xC3\xA9t\xC3\xA9\":1}"},               // ÉTÉ
        {"{\"\xD0\x9F\xD0\xA0\xD0\x98\":1}", "{\"\xD0\xBF\xD1\x80\xD0\xB8\":1}"}, // ПРИ
        {"{\"\xCE\xA3\xCE\x91\":1}", "{\"\xCF\x83\xCE\xB1\":1}"}, // ΣΑ, no final sigma
        {"{\"FR\xC4\xB0\":1}", "{\"fri\":1}"},                    // İ to plain i
        {"{\"\xE2\x84\xAA\":1}", "{\"k\":1}"},                    // Kelvin sign
        {"{\"\xC7\x85\":1}", "{\"\xC7\x86\":1}"},                 // title-case ǅ
        {"{\"\xF0\x90\x90\x80\":1}", "{\"\xF0\x90\x90\xA8\":1}"}, // Deseret
        {"{\"\xE4\xBB\xBB\xE5\x8A\xA1\":1}", "{\"\xE4\xBB\xBB\xE5\x8A\xA1\":1}"}, // no case
        {"{\"\xC3\x9F\":1}", "{\"\xC3\x9F\":1}"},                                 // ß stays
    };
    for (const Case& c : cases) {
        EXPECT_EQ(foldedText(c.input), c.expected) << c.input;
    }
}

TEST(KeyFolding, SpellingThatWasNotLowerCaseWins) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        {R"({"app":1,"APP":2})", R"({"app":2})"},
        {R"({"APP":2,"app":1})", R"({"app":2})"},
        {R"({"x":0,"App":{"M":1},"app":{"n":2}})", R"({"x":0,"app":{"m":1}})"},
        // Whole values replace each other; objects are not merged.
        {R"({"Db":{"Host":"a"},"db":{"port":1}})", R"({"db":{"host":"a"}})"},
        // Nested collisions follow the same rule.
        {R"({"a":{"k":1,"K":2}})", R"({"a":{"k":2}})"},
        // Folding beyond ASCII collides too: the Kelvin sign and K both become k.
        {"{\"k\":1,\"\xE2\x84\xAA\":2}", R"({"k":2})"},
        // A repeated member is settled by the reader first: the later "APP" is the one left.
        {R"({"APP":1,"app":0,"APP":3})", R"({"app":3})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(foldedText(c.input), c.expected) << c.input;
    }
}

TEST(KeyFolding, LargeObjectsCollapseLikeSmallOnes) {
    std::string input = "{";
    std::string expected = "{";
    for (int i = 0; i < 50; ++i) {
        input += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        expected += "\"key" + std::to_string(i) + "\":" + (i == 3 ? "-3" : std::to_string(i)) + ",";
    }
    input += "\"KEY3\":-3}";
    expected.back() = '}';
    EXPECT_EQ(foldedText(input), expected);
}

TEST(KeyFolding, LeavesOtherValuesAlone) {
    ConfigValue text;
    text.kind = ConfigValue::Kind::Text;
    text.text = "ABC";
    foldKeys(text);
    EXPECT_EQ(text.text, "ABC");
    EXPECT_EQ(foldedText(R"({"K":"VALUE","L":["UPPER"]})"), R"({"k":"VALUE","l":["UPPER"]})");
}

TEST(KeyFolding, FoldsObjectsNestedToTheReadersLimit) {
    std::string input;
    std::string expected;
    for (std::size_t i = 0; i < k_maxJsonDepth; ++i) {
        input += "{\"K\":";
        expected += "{\"k\":";
    }
    input += "1" + std::string(k_maxJsonDepth, '}');
    expected += "1" + std::string(k_maxJsonDepth, '}');
    EXPECT_EQ(foldedText(input), expected);
    EXPECT_FALSE(parseConfigText("{\"K\":" + input + "}").ok());
}
