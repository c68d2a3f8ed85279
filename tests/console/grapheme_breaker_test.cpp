/*
 * Runs GraphemeBreaker over Unicode's own break test file. parseCase turns a line into code points
 * and the boundary expected before each, and the test feeds the code points in order to a breaker
 * and compares each answer.
 */
#include "console/grapheme_breaker.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/console/ucd_data.hpp"

namespace {

struct BreakCase {
    std::vector<char32_t> codePoints;
    std::vector<bool> startsCluster; // one per code point
};

// Parses "÷ 0020 × 0308 ÷ 0020 ÷": a mark before each code point, one after the last.
BreakCase parseCase(const std::string& line) {
    BreakCase c;
    std::istringstream tokens(line.substr(0, line.find('#')));
    bool boundary = true;
    for (std::string token; tokens >> token;) {
        if (token == "\xC3\xB7") { // ÷
            boundary = true;
        } else if (token == "\xC3\x97") { // ×
            boundary = false;
        } else {
            c.codePoints.push_back(static_cast<char32_t>(std::stoul(token, nullptr, 16)));
            // The mark before a code point is stored with it; the mark after the last one is read
            // but goes nowhere.
            c.startsCluster.push_back(boundary);
        }
    }
    return c;
}

} // namespace

TEST(GraphemeBreaker, SplitsEveryCaseOfTheUnicodeTestFile) {
    std::ifstream file = openUcdFile("GraphemeBreakTest-12.0.0.txt");
    ASSERT_TRUE(file) << VANTREL_UCD_DIR;
    std::size_t cases = 0;
    for (std::string line; std::getline(file, line);) {
        const BreakCase c = parseCase(line);
        if (c.codePoints.empty()) {
            continue;
        }
        ++cases;
        // A breaker remembers what came before, so each case needs a new one.
        GraphemeBreaker breaker;
        for (std::size_t i = 0; i < c.codePoints.size(); ++i) {
            EXPECT_EQ(breaker.startsCluster(c.codePoints[i]), c.startsCluster[i])
                << line << " at code point " << i;
        }
    }
    // A file without cases must not pass.
    EXPECT_GT(cases, 0u);
}
