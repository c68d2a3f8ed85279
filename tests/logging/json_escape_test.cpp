/*
 * Ties appendJsonEscaped and a reference escaper to the same hand-written table, then compares the
 * two with each other on generated text. The generators are seeded with constants, so a failing
 * round comes back under the same number; adding or dropping a draw changes the inputs that follow
 * it in that test. One test feeds JsonStringEscaper in small pieces and compares the outcome with
 * the reference run on the whole text, which needs finish after the last piece. The others go
 * through the one-call form.
 */
#include "logging/json_escape.hpp"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/reference_escape.hpp"

namespace {

std::string referenceEscape(std::string_view text) {
    std::string out;
    appendReferenceEscaped(out, text);
    return out;
}

std::string escaped(std::string_view text) {
    std::string out;
    appendJsonEscaped(out, text);
    return out;
}

// Both escapers are held to the same literals, because agreement in the random tests would show
// little if both made the same mistake.
TEST(JsonEscape, EscapesEveryClassOfByte) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"plain text 123 ~!@#$%^*()_+", "plain text 123 ~!@#$%^*()_+"},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {"\n\r\t", "\\n\\r\\t"},
        {std::string("\0", 1), "\\u0000"},
        {"\x01\x08\x0b\x0c\x1b\x1f", "\\u0001\\u0008\\u000b\\u000c\\u001b\\u001f"},
        {"a<b>c&d", "a\\u003cb\\u003ec\\u0026d"},
        {"\x7f", "\x7f"},
        {"é任👍", "é任👍"},
        {"\xE2\x80\xA8|\xE2\x80\xA9", "\\u2028|\\u2029"},
        {"\xE2\x80\xAA", "\xE2\x80\xAA"},
        {"\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},            // surrogate
        {"\xC0\xAF", "\\ufffd\\ufffd"},                       // over-long
        {"\xE0\x80\xAF", "\\ufffd\\ufffd\\ufffd"},            // over-long
        {"\xF4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"}, // above U+10FFFF
        {"\xFF\xFE", "\\ufffd\\ufffd"},
        {"\x80x", "\\ufffdx"},
        {"\xE4\xBBx", "\\ufffd\\ufffdx"},                     // truncated, then resumes
        {"ab\xE4\xBB", "ab\\ufffd\\ufffd"},                   // truncated at the end
        {"\xC4\xE3\xBA\xC3", "\\ufffd\\ufffd\\ufffd\\ufffd"}, // GBK 你好
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escaped(c.input), c.expected) << c.input;
        EXPECT_EQ(referenceEscape(c.input), c.expected) << c.input;
    }
}

// Returns at least size bytes. Log-like text may run over by up to two, when a three-byte extra is
// added with one byte still wanted.
std::string randomText(std::mt19937_64& random, std::size_t size, bool logLike) {
    // Log-like text is mostly printable ASCII with the odd escape and multi-byte character;
    // otherwise every byte value is equally likely.
    static const char* const k_extras[] = {"\n", "\"",           "<",    "&",        ">", "\\", "é",
                                           "任", "\xE2\x80\xA8", "\xFF", "\xE4\xBB", "\t"};
    std::string text;
    while (text.size() < size) {
        // One draw makes both choices: value % 40 decides whether an extra comes, and the bits
        // above the lowest eight pick which one, or a printable character from ' ' + 0 to ' ' +
        // 94, that is 0x20 to 0x7E.
        const auto value = random();
        if (!logLike) {
            text.push_back(static_cast<char>(value & 0xFF));
        } else if (value % 40 == 0) {
            text += k_extras[(value >> 8) % std::size(k_extras)];
        } else {
            text.push_back(static_cast<char>(' ' + (value >> 8) % 95));
        }
    }
    return text;
}

TEST(JsonEscape, MatchesTheReferenceOnRandomInputs) {
    std::mt19937_64 random(12345);
    for (int round = 0; round < 400; ++round) {
        const std::string text = randomText(random, 1 + random() % 300, round % 2 == 0);
        ASSERT_EQ(escaped(text), referenceEscape(text)) << "round " << round;
    }
}

TEST(JsonEscape, PiecesEscapeAsTheirConcatenation) {
    // Cut points fall inside multi-byte sequences too: a sequence split between two pieces
    // must be kept whole, and a broken one replaced byte by byte as in the whole text.
    std::mt19937_64 random(777);
    for (int round = 0; round < 400; ++round) {
        const std::string text = randomText(random, 1 + random() % 40, round % 3 != 0);
        std::string out;
        JsonStringEscaper escaper(out);
        std::size_t pos = 0;
        while (pos < text.size()) {
            // Lengths of 0 to 3, so that empty pieces occur and a four-byte character can never
            // arrive in one piece.
            const std::size_t length = std::min<std::size_t>(random() % 4, text.size() - pos);
            escaper.append(std::string_view(text).substr(pos, length));
            pos += length;
        }
        escaper.finish();
        ASSERT_EQ(out, referenceEscape(text)) << "round " << round;
    }
}

} // namespace

namespace {

TEST(JsonEscape, MatchesTheReferenceAcrossLongInputs) {
    // Long enough to cross the escaper's internal chunks, with sequences placed on every offset
    // around a chunk edge and at the very end.
    std::mt19937_64 random(99);
    const char* const k_sequences[] = {"任", "\xE2\x80\xA8", "👍", "\xE4\xBB", "é", "\""};
    for (std::size_t edge : {std::size_t(4096), std::size_t(8192), std::size_t(12288)}) {
        // With the edge at 4096 and back at 2, a three-byte character starts at offset 4094 and
        // has its last byte just beyond the edge.
        for (std::size_t back = 0; back < 5; ++back) {
            for (const char* sequence : k_sequences) {
                std::string text = randomText(random, edge - back, true);
                // Cuts off what randomText added beyond the size, or the sequence would miss its
                // offset. The cut may leave the head of a broken character in front of it, which
                // both escapers must treat alike.
                text.resize(edge - back);
                text += sequence;
                // A draw of 0 adds no tail, which is how a sequence comes to stand at the very
                // end.
                text += randomText(random, random() % 40, true);
                ASSERT_EQ(escaped(text), referenceEscape(text)) << edge << " " << back;
            }
        }
    }
    for (int round = 0; round < 6; ++round) {
        const std::string text = randomText(random, 20000 + random() % 20000, round % 2 == 0);
        ASSERT_EQ(escaped(text), referenceEscape(text)) << "round " << round;
    }
}

} // namespace

namespace {

TEST(JsonEscape, MatchesTheReferenceOnMultiByteText) {
    // Long stretches of well-formed characters of every length, broken now and then by a sequence
    // at the edge of validity or an escape, at every offset within and across sixteen-byte blocks.
    static const char* const k_valid[] = {"é",
                                          "任",
                                          "\xE4\xB8\x80",
                                          "👍",
                                          "\xC2\x80",
                                          "\xDF\xBF",
                                          "\xE0\xA0\x80",
                                          "\xED\x9F\xBF",
                                          "\xEF\xBF\xBF",
                                          "\xF0\x90\x80\x80",
                                          "\xF4\x8F\xBF\xBF",
                                          "\xE2\x80\xA7",
                                          "\xE2\x80\x9C",
                                          "a",
                                          " "};
    // Several entries lie one step outside a limit whose inner side is in k_valid: E0 9F BF
    // against E0 A0 80, ED A0 80 against ED 9F BF, F4 90 80 80 against F4 8F BF BF.
    static const char* const k_breaks[] = {"\xE2\x80\xA8",
                                           "\xE2\x80\xA9",
                                           "\xE0\x9F\xBF",
                                           "\xED\xA0\x80",
                                           "\xF0\x8F\xBF\xBF",
                                           "\xF4\x90\x80\x80",
                                           "\xC0\x80",
                                           "\xC1\xBF",
                                           "\xF5",
                                           "\xFF",
                                           "\x80",
                                           "\xBF",
                                           "\xE4\xBB",
                                           "\xF0\x9F\x91",
                                           "\xC3",
                                           "\n",
                                           "<",
                                           "\"",
                                           "\x01",
                                           "\xE4\xBB\xBB\xBB"};
    std::mt19937_64 random(2024);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t size = 1 + random() % 200;
        // Fixed for the round at 2 to 61, so some texts are broken at about every second piece and
        // others hold long unbroken runs.
        const unsigned breakEvery = 2 + static_cast<unsigned>(random() % 60);
        while (text.size() < size) {
            const auto pick = random();
            text += pick % breakEvery == 0 ? k_breaks[(pick >> 8) % std::size(k_breaks)]
                                           : k_valid[(pick >> 8) % std::size(k_valid)];
        }
        ASSERT_EQ(escaped(text), referenceEscape(text)) << "round " << round;
        // The same text cut short, so that it ends inside a sequence.
        const std::string cut = text.substr(0, text.size() - random() % 4);
        ASSERT_EQ(escaped(cut), referenceEscape(cut)) << "round " << round;
    }
}

} // namespace
