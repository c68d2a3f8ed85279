#include "app/run_controls.hpp"

#include <gtest/gtest.h>

TEST(RunControls, ReadsTheOutputLimit) {
    struct Case {
        std::optional<std::string> text; // nullopt: not set
        std::size_t bytes;               // 0 with refused: refused
        bool refused;
    };
    const Case cases[] = {
        {std::nullopt, std::size_t{256} << 20, false},
        {"64MiB", std::size_t{64} << 20, false},
        {"1GiB", std::size_t{1} << 30, false},
        {"512KiB", 512 * 1024, false},
        {"100MB", 100'000'000, false},
        {"4096B", 4096, false},
        {"0B", 0, false},
        {"64", 0, true},
        {"64 MiB", 0, true},
        {"64mib", 0, true},
        {"MiB", 0, true},
        {"-1MiB", 0, true},
        {"1.5GiB", 0, true},
        {"99999999999999999999B", 0, true},
        {"20000000TiB", 0, true},
    };
    for (const Case& c : cases) {
        ConfigValue value;
        value.kind = ConfigValue::Kind::Text;
        value.text = c.text.value_or("");
        const Expected<std::size_t> read = readMaxOutput(c.text ? &value : nullptr);
        const std::string label = c.text.value_or("(not set)");
        if (c.refused) {
            ASSERT_FALSE(read) << label;
            EXPECT_EQ(read.error().message(), "invalid app.max_output \"" + *c.text +
                                                  "\": a size such as \"64MiB\" is expected");
            continue;
        }
        ASSERT_TRUE(read) << label << ": " << read.error().message();
        EXPECT_EQ(*read, c.bytes) << label;
    }
    ConfigValue number;
    number.kind = ConfigValue::Kind::Number;
    number.number = 1024;
    const Expected<std::size_t> read = readMaxOutput(&number);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(),
              "invalid app.max_output value: a size such as \"64MiB\" is expected");
}
