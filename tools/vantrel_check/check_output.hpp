// Pieces shared by the modes of vantrel-check: buffered standard output, the --count and --from
// options and the list of activations.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/instant.hpp"
#include "schedule/schedule.hpp"

// Collects text for standard output and writes it in pieces of about 64 KiB, so that long lists
// never pile up in memory; the rest is written when it is destroyed.
class BufferedOutput {
  public:
    BufferedOutput() = default;
    BufferedOutput(const BufferedOutput&) = delete;
    BufferedOutput& operator=(const BufferedOutput&) = delete;
    ~BufferedOutput() { flush(); }

    void add(std::string_view text);
    void flush();

  private:
    std::string m_buffer;
};

struct ActivationOptions {
    long long count = 5;
    std::optional<std::string_view> from;
};

// Reads --count N or --from TIME (also written --count=N, --from=TIME) at arguments[i], whose
// name and attached value the caller has split: false when it is neither option; else true, with
// i past a value taken from the next argument, and error set when the value is missing or wrong.
bool readActivationOption(std::span<const std::string_view> arguments, std::size_t& i,
                          std::string_view name, std::optional<std::string_view> attached,
                          ActivationOptions& options, std::optional<std::string>& error);

// The instant of --from read in the local zone; now when the option is absent.
Expected<Instant> activationStart(const ActivationOptions& options, const Zone& local);

// Adds up to count activations of schedule after from: each as prefix, its RFC 3339 text and
// separator, the last one ending the line instead; "none" when the schedule runs out.
void addActivations(BufferedOutput& out, const Schedule& schedule, Instant from, long long count,
                    const Zone& local, std::string_view prefix, char separator);
