// Display width of arbitrary bytes: no crash, at most two columns per byte, East Asian mode never
// narrower, and every code point 0, 1 or 2 columns wide.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/display_width.hpp"
#include "fuzz/fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const std::size_t narrow = displayWidth(text, false);
    const std::size_t wide = displayWidth(text, true);
    FUZZ_REQUIRE(narrow <= 2 * size && wide <= 2 * size);
    FUZZ_REQUIRE(wide >= narrow);
    FUZZ_REQUIRE(displayWidth(text, false) == narrow);
    // Without bytes that form clusters or escape, ASCII is one column per printable character.
    bool printableAscii = true;
    for (const char c : text) {
        printableAscii = printableAscii && c >= 0x20 && c < 0x7F;
    }
    if (printableAscii) {
        FUZZ_REQUIRE(narrow == size && wide == size);
    }
    for (std::size_t pos = 0; pos + 4 <= size; pos += 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes + pos, 4);
        const auto codePoint = static_cast<char32_t>(value % 0x110000);
        for (const bool eastAsian : {false, true}) {
            const int width = codePointWidth(codePoint, eastAsian);
            FUZZ_REQUIRE(width >= 0 && width <= 2);
        }
    }
    return 0;
}
