#include "tools/vantrel_check/check_output.hpp"

#include <charconv>

#include "platform/console.hpp"

namespace {

constexpr std::size_t k_flushSize = 64 * 1024;

} // namespace

void BufferedOutput::add(std::string_view text) {
    m_buffer += text;
    if (m_buffer.size() >= k_flushSize) {
        flush();
    }
}

void BufferedOutput::flush() {
    writeStdout(m_buffer);
    m_buffer.clear();
}

std::optional<long long> readCount(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1) {
        return std::nullopt;
    }
    return value;
}
