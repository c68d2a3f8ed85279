/*
 * Fills a byte buffer through reserve, write and commit, then checks that growing, appending and
 * moving keep its content.
 */
#include "platform/byte_buffer.hpp"

#include <gtest/gtest.h>

#include <cstring>

TEST(ByteBuffer, GrowsInPlaceAndKeepsEveryByte) {
    ByteBuffer buffer;
    EXPECT_TRUE(buffer.empty());
    std::string expected;
    std::size_t capacity = 0;
    for (int round = 0; round < 40; ++round) {
        std::size_t room = 0;
        char* tail = buffer.reserveTail(100000, room);
        ASSERT_GE(room, 100000u);
        if (buffer.size() + room != capacity) {
            // Growth at least doubles, so the number of moves stays logarithmic.
            EXPECT_GE(buffer.size() + room, 2 * capacity);
            capacity = buffer.size() + room;
        }
        // At most 39 * 997 = 38883 bytes are committed out of 100000 reserved, and none in round
        // 0, so the unused room must not show in the content.
        const std::string chunk(static_cast<std::size_t>(round * 997 % 100000),
                                static_cast<char>('a' + round % 26));
        std::memcpy(tail, chunk.data(), chunk.size());
        buffer.commit(chunk.size());
        expected += chunk;
    }
    // The length is given because a plain literal would stop at the leading null byte.
    buffer.append(std::string_view("\0end", 4));
    expected.append("\0end", 4);
    EXPECT_EQ(buffer.view(), expected);

    ByteBuffer moved(std::move(buffer));
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(moved.view(), expected);
    ByteBuffer assigned;
    assigned.append("old");
    assigned = std::move(moved);
    EXPECT_EQ(assigned.view(), expected);
}
