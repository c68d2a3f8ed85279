#include "app/run_outcome.hpp"

std::string_view utf8Tail(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t start = text.size() - maxBytes;
    // Continuation bytes (10xxxxxx) are passed over, at most three of them.
    for (int i = 0;
         i < 3 && start < text.size() && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80;
         ++i) {
        ++start;
    }
    return text.substr(start);
}
