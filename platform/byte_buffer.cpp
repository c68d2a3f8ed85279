/*
 * Grows a movable byte block through the C allocator. Writers get free space from reserveTail,
 * fill it and commit what they used, as append does.
 */
#include "platform/byte_buffer.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr std::size_t k_initialCapacity = 64 * 1024;

} // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    // Without this test, self-assignment would free the block and lose its contents.
    if (this != &other) {
        std::free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() {
    std::free(m_data);
}

char* ByteBuffer::reserveTail(std::size_t minimum, std::size_t& available, std::size_t ceiling) {
    if (m_capacity - m_size < minimum) {
        std::size_t capacity = m_capacity < k_initialCapacity ? k_initialCapacity : m_capacity * 2;
        if (capacity > ceiling) {
            capacity = ceiling;
        }
        // The minimum wins over the ceiling: with 60000 bytes held, a ceiling of 65536 and a
        // minimum of 10000, the capacity becomes 70000.
        if (capacity < m_size || capacity - m_size < minimum) {
            capacity = m_size + minimum;
        }
        // realloc rather than new[] + copy: large blocks are moved by remapping pages where the C
        // library can, so growing a huge output neither copies it nor holds it twice.
        void* grown = std::realloc(m_data, capacity);
        // A failed realloc leaves the old block intact, and the members still describe it when the
        // exception leaves.
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        m_data = static_cast<char*>(grown);
        m_capacity = capacity;
    }
    available = m_capacity - m_size;
    return m_data + m_size;
}

void ByteBuffer::append(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    std::size_t available = 0;
    // Growing may move the block, so bytes must not point into this buffer.
    char* tail = reserveTail(bytes.size(), available);
    std::memcpy(tail, bytes.data(), bytes.size());
    commit(bytes.size());
}
