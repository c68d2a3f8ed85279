// Expression texts from arbitrary bytes, in both forms: parsing and its warnings must not crash,
// parsing must give the same outcome twice, and an accepted schedule must answer next from a few
// instants.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_checks.hpp"
#include "schedule/expression_lint.hpp"
#include "schedule/expression_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    for (const auto form : {ExpressionParser::Form::FiveField, ExpressionParser::Form::SixField}) {
        for (const std::string& warning : expressionWarnings(text, form)) {
            FUZZ_REQUIRE(!warning.empty());
        }
        const ExpressionParser parser(form);
        auto first = parser.parse(text);
        auto second = parser.parse(text);
        FUZZ_REQUIRE(first.ok() == second.ok());
        if (!first) {
            FUZZ_REQUIRE(!first.error().message().empty());
            FUZZ_REQUIRE(first.error().message() == second.error().message());
            continue;
        }
        const auto utc = utcZone();
        for (const Instant t :
             {Instant{0, 0}, Instant{1'700'000'000, 500'000'000}, Instant{253'402'300'000, 0}}) {
            const Instant answer = first.value()->next(t, *utc);
            FUZZ_REQUIRE(isNone(answer) || (answer > t && answer.nanos == 0));
            FUZZ_REQUIRE(answer == second.value()->next(t, *utc));
        }
    }
    return 0;
}
