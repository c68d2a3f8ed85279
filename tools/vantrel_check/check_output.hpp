// Pieces shared by the modes of vantrel-check: buffered standard output and the count option.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// The value of a --count option: a whole number of at least 1, else nullopt.
std::optional<long long> readCount(std::string_view text);
