// Where the reads of one child's output go: into its ByteBuffer up to a limit, then only counted.
// A buffer that cannot grow (no memory) stops keeping the same way, so a runaway command costs at
// most the limit and the run still reads its pipe to the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/byte_buffer.hpp"

class OutputCollector {
  public:
    // Keeps at most limit bytes in kept, which must outlive the collector.
    OutputCollector(ByteBuffer& kept, std::size_t limit);
    OutputCollector(const OutputCollector&) = delete;
    OutputCollector& operator=(const OutputCollector&) = delete;

    // Room for the next read: the kept buffer's tail while there is room under the limit and
    // memory for it, else a scratch block whose bytes are only counted. Never empty.
    std::span<char> room();

    // Whether the room last returned is kept rather than only counted.
    bool keeping() const { return m_lastKept; }

    // Takes count bytes read into the room last returned.
    void commit(std::size_t count);

    // Bytes read but not kept.
    std::uint64_t dropped() const { return m_dropped; }

    // Whether keeping stopped because the buffer could not grow.
    bool outOfMemory() const { return m_outOfMemory; }

  private:
    static constexpr std::size_t k_chunk = 256 * 1024;
    static constexpr std::size_t k_scratch = 64 * 1024;

    ByteBuffer& m_kept;
    std::size_t m_limit;
    bool m_keeping = true;
    bool m_lastKept = false;
    bool m_outOfMemory = false;
    std::uint64_t m_dropped = 0;
    char m_scratch[k_scratch];
};
