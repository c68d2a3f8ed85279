/*
 * Reads the --count and --from options and prints upcoming activation times through a buffer that
 * gathers text into large writes. The --from text is kept as given until activationStart turns it
 * into an instant, or takes the current time without one, and addActivations steps on from there.
 * Text below the flush size stays buffered until flush is called.
 */
#include "tools/vantrel_check/check_output.hpp"

#include <charconv>

#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "time/rfc3339.hpp"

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

// Returns true once the name is recognised, even when the value is bad, so callers must look at
// error too. A value taken from the next argument moves i onto it.
bool readActivationOption(std::span<const std::string_view> arguments, std::size_t& i,
                          std::string_view name, std::optional<std::string_view> attached,
                          ActivationOptions& options, std::optional<std::string>& error) {
    if (name != "--count" && name != "--from") {
        return false;
    }
    std::optional<std::string_view> value = attached;
    if (!value && i + 1 < arguments.size()) {
        value = arguments[++i];
    }
    if (name == "--from") {
        if (!value) {
            error = "--from needs a TIME";
        }
        options.from = value;
        return true;
    }
    long long count = 0;
    const char* end = value ? value->data() + value->size() : nullptr;
    // Trailing characters as in "5x" leave ptr short of end; empty text and numbers too large
    // leave count at 0, so the last test refuses them.
    if (!value || std::from_chars(value->data(), end, count).ptr != end || count < 1) {
        error = "--count needs a whole number of at least 1";
    } else {
        options.count = count;
    }
    return true;
}

Expected<Instant> activationStart(const ActivationOptions& options, const Zone& local) {
    if (!options.from) {
        return systemNow();
    }
    return parseRfc3339(*options.from, local);
}

void addActivations(BufferedOutput& out, const Schedule& schedule, Instant from, long long count,
                    const Zone& local, std::string_view prefix, char separator) {
    Instant t = from;
    for (long long i = 0; i < count; ++i) {
        // Each result is the start of the next search, and a none ends the list early.
        t = nextActivation(schedule, t, local);
        out.add(prefix);
        if (isNone(t)) {
            out.add("none\n");
            return;
        }
        out.add(formatRfc3339(t, local));
        out.add(i + 1 == count ? std::string_view("\n") : std::string_view(&separator, 1));
    }
}
