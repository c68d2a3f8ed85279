#include "app/run_outcome.hpp"

#include <array>

namespace {

constexpr std::array<std::string_view, 7> k_names = {
    "ok", "failed", "timed_out", "not_started", "skipped_overlap", "not_claimed", "caught_up",
};

} // namespace

std::string_view outcomeName(RunOutcome outcome) {
    return k_names.at(static_cast<std::size_t>(outcome));
}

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
