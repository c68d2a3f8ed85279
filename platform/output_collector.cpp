/*
 * Gives each read a place to write and then accounts for it: room() chooses between kept buffer
 * and scratch block, and commit() follows that choice, so the two calls must alternate.
 */
#include "platform/output_collector.hpp"

#include <algorithm>
#include <new>

OutputCollector::OutputCollector(ByteBuffer& kept, std::size_t limit)
    : m_kept(kept), m_limit(limit) {}

std::span<char> OutputCollector::room() {
    if (m_keeping && m_kept.size() < m_limit) {
        const std::size_t wanted = std::min(k_chunk, m_limit - m_kept.size());
        try {
            std::size_t available = 0;
            char* tail = m_kept.reserveTail(wanted, available, m_limit);
            m_lastKept = true;
            return {tail, std::min(available, m_limit - m_kept.size())};
        } catch (const std::bad_alloc&) {
            m_outOfMemory = true;
        }
    }
    // Keeping never resumes after this, so the kept bytes stay an unbroken start of the output.
    m_keeping = false;
    m_lastKept = false;
    return {m_scratch, k_scratch};
}

void OutputCollector::commit(std::size_t count) {
    if (m_lastKept) {
        m_kept.commit(count);
    } else {
        m_dropped += count;
    }
}
