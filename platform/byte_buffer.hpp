// A growing block of bytes for output read from a child: filled in place, without zero-filling
// what is not yet written. Move-only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class ByteBuffer {
  public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();

    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::string_view view() const { return {m_data, m_size}; }

    // Makes room for at least minimum bytes after the content (the capacity at least doubles when
    // it grows, but never beyond ceiling unless minimum needs it) and returns where they go;
    // available receives the room there. Throws std::bad_alloc when memory runs out.
    char* reserveTail(std::size_t minimum, std::size_t& available,
                      std::size_t ceiling = static_cast<std::size_t>(-1));

    // Counts count bytes written at the place reserveTail returned as content.
    void commit(std::size_t count) { m_size += count; }

    // Appends bytes, growing as reserveTail does.
    void append(std::string_view bytes);

  private:
    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};
