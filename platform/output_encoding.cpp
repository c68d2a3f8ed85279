#include "platform/output_encoding.hpp"

#include <algorithm>
#include <cstddef>

#include "base/utf8.hpp"

namespace {

constexpr unsigned k_utf8CodePage = 65001;
constexpr unsigned k_doubleByteCodePages[] = {932, 936, 949, 950};
// UTF-16 is judged on the start of the output: enough text to tell, and cheap for a large one.
constexpr std::size_t k_utf16Sample = 1024;

unsigned byteAt(std::string_view bytes, std::size_t pos) {
    return static_cast<unsigned char>(bytes[pos]);
}

char16_t unitAt(std::string_view bytes, std::size_t pos) {
    return static_cast<char16_t>(byteAt(bytes, pos) | byteAt(bytes, pos + 1) << 8);
}

bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

bool isDoubleByteCodePage(unsigned codePage) {
    return std::ranges::find(k_doubleByteCodePages, codePage) != std::end(k_doubleByteCodePages);
}

bool looksLikeUtf16le(std::string_view bytes, bool cut) {
    if (bytes.starts_with("\xFF\xFE")) {
        return true;
    }
    if (!cut && bytes.size() % 2 != 0) {
        return false;
    }
    const std::string_view sample = bytes.substr(0, std::min(bytes.size(), k_utf16Sample) & ~1u);
    // Text in a code page or in UTF-8 holds no NUL: the usual output is settled here.
    if (sample.find('\0') == std::string_view::npos) {
        return false;
    }
    std::size_t narrowUnits = 0;
    bool lineFeed = false;
    bool highPending = false;
    for (std::size_t pos = 0; pos < sample.size(); pos += 2) {
        const char16_t unit = unitAt(sample, pos);
        if (unit == 0 || isLowSurrogate(unit) != highPending) {
            return false;
        }
        highPending = isHighSurrogate(unit);
        if (unit <= 0xFF) {
            ++narrowUnits;
            lineFeed = lineFeed || unit == u'\n';
        }
    }
    // A surrogate pair may straddle the end of the sample, not the end of the output.
    if (highPending && sample.size() == bytes.size() && !cut) {
        return false;
    }
    return narrowUnits > 0 && (lineFeed || 2 * narrowUnits > sample.size() / 2);
}

OutputEncoding chooseOutputEncoding(std::string_view bytes, bool validUtf8, bool cut,
                                    unsigned codePage, CodePageCheck definesAll) {
    if (looksLikeUtf16le(bytes, cut)) {
        return OutputEncoding::utf16le;
    }
    if (codePage == k_utf8CodePage) {
        return OutputEncoding::utf8;
    }
    if (!validUtf8) {
        return OutputEncoding::codePage;
    }
    if (!isDoubleByteCodePage(codePage)) {
        return OutputEncoding::utf8;
    }
    if (bytes.empty()) {
        return OutputEncoding::utf8;
    }
    // In valid UTF-8 a byte from E0 up starts a sequence of three or four bytes: text of a
    // two-byte code page rarely forms one, and Chinese, Japanese and Korean UTF-8 always does.
    unsigned char highest = 0;
    for (const char c : bytes) {
        highest = std::max(highest, static_cast<unsigned char>(c));
    }
    if (highest < 0x80 || highest >= 0xE0) {
        return OutputEncoding::utf8;
    }
    // A lead byte the limit cut from its second byte is left out of the judgement.
    std::string_view judged = bytes;
    if (cut && byteAt(bytes, bytes.size() - 1) >= 0xC0) {
        judged.remove_suffix(1);
    }
    return definesAll(judged, codePage) ? OutputEncoding::codePage : OutputEncoding::utf8;
}

unsigned runCodePage(unsigned started, unsigned ended, bool validUtf8) {
    return ended == k_utf8CodePage && !validUtf8 ? started : ended;
}

std::string utf16leToUtf8(std::string_view bytes) {
    std::size_t pos = bytes.starts_with("\xFF\xFE") ? 2 : 0;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    const char32_t replacement = U'\uFFFD';
    for (; pos + 1 < bytes.size(); pos += 2) {
        const char32_t unit = unitAt(bytes, pos);
        if (isHighSurrogate(unit) && pos + 3 < bytes.size() &&
            isLowSurrogate(unitAt(bytes, pos + 2))) {
            const char32_t low = unitAt(bytes, pos + 2);
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            pos += 2;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(out, replacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    if (pos < bytes.size()) {
        appendUtf8(out, replacement);
    }
    return out;
}
