/*
 * Feeds small JSON configurations through storeOf into readAppSettings and checks the resulting
 * AppSettings. Settings that can be refused arrive as an Expected of their own, so a bad value
 * shows as an error in that one member while the rest stays readable. For the interpreter and the
 * cluster, an optional inside the Expected tells an absent setting from a given one. The case
 * tables use JSON text for the value, which lets them pass numbers, lists and null as well as
 * strings.
 */
#include "app/app_settings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/config_text.hpp"

namespace {

const std::string k_unsupported = "只支持定义 bash 或 cmd 命令执行！";

// The settings of a configuration whose "app" object holds member with value (the JSON text of
// a value); nullopt: the member is absent.
AppSettings settingsWith(std::string_view member, const std::optional<std::string>& value) {
    // An absent member needs an object without the key; the text "null" would instead produce a
    // member that is present with a null value.
    if (!value) {
        return readAppSettings(storeOf(R"({"app": {}})"));
    }
    return readAppSettings(
        storeOf(R"({"app": {")" + std::string(member) + R"(": )" + *value + "}}"));
}

} // namespace

TEST(AppSettings, ReadsTheInterpreterByExactValue) {
    struct Case {
        std::optional<std::string> value; // JSON; nullopt: absent
        const char* program;              // "": left to execCmd; nullptr: refused
    };
    // Matching is exact: a change of case, a space, a path or an .exe suffix is refused. Absent,
    // null and the empty string are all accepted and leave the choice open.
    const Case cases[] = {
        {std::nullopt, ""},
        {R"("")", ""},
        {R"("cmd")", "cmd"},
        {R"("bash")", "bash"},
        {R"("Cmd")", nullptr},
        {R"("Bash")", nullptr},
        {R"("sh")", nullptr},
        {R"(" cmd")", nullptr},
        {R"("bash ")", nullptr},
        {R"("CMD")", nullptr},
        {R"("cmd.exe")", nullptr},
        {R"("/bin/bash")", nullptr},
        {"true", nullptr},
        {"5", nullptr},
        {"[]", nullptr},
        {R"({"cmd": 1})", nullptr},
        {"null", ""},
    };
    for (const Case& c : cases) {
        const AppSettings settings = settingsWith("exec_mode", c.value);
        const RunSettings& run = settings.run;
        const std::string label = c.value.value_or("(absent)");
        // The null pointer has to be handled first, because building a string_view from it further
        // down would be undefined behaviour.
        if (c.program == nullptr) {
            ASSERT_FALSE(run.interpreter.ok()) << label;
            EXPECT_EQ(run.interpreter.error().message(), k_unsupported) << label;
            // A refused value is still kept beside the error, so that it can be shown to the user.
            EXPECT_FALSE(run.execModeValue.isNull()) << label;
            continue;
        }
        ASSERT_TRUE(run.interpreter.ok()) << label;
        if (std::string_view(c.program).empty()) {
            // Success with an empty optional: the setting is valid but names no interpreter.
            EXPECT_FALSE(run.interpreter->has_value()) << label;
            continue;
        }
        ASSERT_TRUE(run.interpreter->has_value()) << label;
        EXPECT_EQ((*run.interpreter)->program, c.program) << label;
        // The flag goes with the program: "/c" for cmd and "-c" for bash.
        EXPECT_EQ((*run.interpreter)->flag, std::string_view(c.program) == "cmd" ? "/c" : "-c")
            << label;
        EXPECT_EQ(run.execModeValue.text, c.program) << label;
    }
    // What vantrel-check shows: the value as written.
    EXPECT_TRUE(settingsWith("exec_mode", std::nullopt).run.execModeValue.isNull());
    EXPECT_EQ(settingsWith("exec_mode", R"("sh")").run.execModeValue.text, "sh");
    // A value that is not a string keeps its JSON kind, so 5 is reported as a number although it
    // is refused as an interpreter.
    EXPECT_EQ(settingsWith("exec_mode", "5").run.execModeValue.kind, ConfigValue::Kind::Number);
}

TEST(AppSettings, OnlyTheExactTextSelectsSeconds) {
    using Form = ExpressionParser::Form;
    struct Case {
        std::optional<std::string> value;
        Form expected;
    };
    // Unlike exec_mode, a wrong model is not an error: whatever is not exactly "s", even the list
    // ["s"], falls back to the five-field form.
    const Case cases[] = {
        {std::nullopt, Form::FiveField}, {R"("s")", Form::SixField},
        {R"("S")", Form::FiveField},     {R"(" s")", Form::FiveField},
        {R"("s ")", Form::FiveField},    {R"("seconds")", Form::FiveField},
        {R"("")", Form::FiveField},      {"1", Form::FiveField},
        {R"(["s"])", Form::FiveField},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settingsWith("model", c.value).expressionForm, c.expected)
            << c.value.value_or("(absent)");
    }
}

TEST(AppSettings, ReadsTheOutputLimit) {
    struct Case {
        std::optional<std::string> value; // JSON; nullopt: absent
        std::size_t bytes;                // ignored when refused
        const char* refusal;              // nullptr: accepted
    };
    // A refusal reads as prefix, refusal, then this text. A string is quoted as written, while a
    // number or a boolean is called just "value".
    const char* const sizeExpected = ": a size such as \"64MiB\" is expected";
    const std::string prefix = "invalid app.max_output ";
    // Units with an i are powers of 1024 and the others powers of 1000: "64MiB" is 64 << 20 =
    // 67108864 bytes, "100MB" is 100000000. Number and unit must touch, and the unit is
    // case-sensitive. Absent means 256 MiB, and "0B" is a valid limit. The last two sizes are too
    // large for 64 bits: 20000000 TiB is about 2.2e19 bytes, and the limit is about 1.8e19.
    const Case cases[] = {
        {std::nullopt, std::size_t{256} << 20, nullptr},
        {R"("64MiB")", std::size_t{64} << 20, nullptr},
        {R"("1GiB")", std::size_t{1} << 30, nullptr},
        {R"("512KiB")", 512 * 1024, nullptr},
        {R"("100MB")", 100'000'000, nullptr},
        {R"("4096B")", 4096, nullptr},
        {R"("0B")", 0, nullptr},
        {R"("64")", 0, R"("64")"},
        {R"("64 MiB")", 0, R"("64 MiB")"},
        {R"("64mib")", 0, R"("64mib")"},
        {R"("MiB")", 0, R"("MiB")"},
        {R"("-1MiB")", 0, R"("-1MiB")"},
        {R"("1.5GiB")", 0, R"("1.5GiB")"},
        {R"("99999999999999999999B")", 0, R"("99999999999999999999B")"},
        {R"("20000000TiB")", 0, R"("20000000TiB")"},
        {R"("")", 0, R"("")"},
        {"1024", 0, "value"},
        {"true", 0, "value"},
    };
    for (const Case& c : cases) {
        const RunSettings run = settingsWith("max_output", c.value).run;
        const std::string label = c.value.value_or("(absent)");
        // Given means present in the configuration, so it is true for refused values too.
        EXPECT_EQ(run.maxOutputGiven, c.value.has_value()) << label;
        if (c.refusal != nullptr) {
            ASSERT_FALSE(run.maxOutput) << label;
            EXPECT_EQ(run.maxOutput.error().message(), prefix + c.refusal + sizeExpected) << label;
            continue;
        }
        ASSERT_TRUE(run.maxOutput) << label << ": " << run.maxOutput.error().message();
        EXPECT_EQ(*run.maxOutput, c.bytes) << label;
    }
}

// The cluster settings' own cases are in cluster_settings_test.cpp; here, that they are read.
TEST(AppSettings, ReadsTheClusterSettings) {
    const AppSettings none = settingsWith("cluster", std::nullopt);
    // Two levels are checked: the Expected holds, so nothing is wrong, and the optional inside it
    // is empty, so no cluster is configured.
    ASSERT_TRUE(none.cluster);
    EXPECT_FALSE(none.cluster->has_value());

    const AppSettings given = settingsWith("cluster", R"({"endpoints": ["http://a:2379"]})");
    ASSERT_TRUE(given.cluster) << given.cluster.error().message();
    ASSERT_TRUE(given.cluster->has_value());
    // With neither a prefix nor a name given, the default prefix applies.
    EXPECT_EQ((*given.cluster)->prefix, "/vantrel/default/");

    const AppSettings refused = settingsWith("cluster", R"("http://a:2379")");
    ASSERT_FALSE(refused.cluster);
    EXPECT_EQ(refused.cluster.error().message(), "app.cluster must be an object");
}

// Every refusal stays with its own setting: the others are read as if it were not there.
TEST(AppSettings, ARefusalLeavesTheOtherSettingsAlone) {
    // exec_mode and cluster are both bad here, while model and max_output must still be read. The
    // keys "APP" and "Model" also show that member names match in any case, although values do
    // not.
    const AppSettings settings =
        readAppSettings(storeOf(R"({"APP": {"Model": "s", "exec_mode": "sh", "max_output": "1KiB",)"
                                R"( "cluster": {"endpoints": []}}})"));
    EXPECT_EQ(settings.expressionForm, ExpressionParser::Form::SixField);
    EXPECT_FALSE(settings.run.interpreter);
    ASSERT_TRUE(settings.run.maxOutput);
    EXPECT_EQ(*settings.run.maxOutput, 1024u);
    EXPECT_FALSE(settings.cluster);

    // Dotted keys at the top level must act like members nested in "app". The model "x" quietly
    // gives five fields, and 64KB is 64 * 1000 bytes.
    const AppSettings dotted = readAppSettings(
        storeOf(R"({"app.exec_mode": "bash", "app.max_output": "64KB", "app.model": "x"})"));
    ASSERT_TRUE(dotted.run.interpreter);
    ASSERT_TRUE(dotted.run.interpreter->has_value());
    EXPECT_EQ((*dotted.run.interpreter)->program, "bash");
    ASSERT_TRUE(dotted.run.maxOutput);
    EXPECT_EQ(*dotted.run.maxOutput, 64'000u);
    EXPECT_EQ(dotted.expressionForm, ExpressionParser::Form::FiveField);
    ASSERT_TRUE(dotted.cluster);
    EXPECT_FALSE(dotted.cluster->has_value());
}
