/*
 * Exercises a ring buffer of bytes through its own calls: creation, writing, reading, peeking,
 * skipping and searching for delimiters. The fixture holds one ring pointer; its tests fill it
 * with a ring of the capacity they need, and TearDown destroys whatever is left there. Within a
 * test the calls build on one another, since each write, read or skip changes the byte counts that
 * the following lines expect.
 */
#include "ascgrid/byte_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const std::uint8_t kSpaceLf[] = {' ', '\n'};

class RingTest : public ::testing::Test {
protected:
    void TearDown() override { ByteRing::destroy(ring); }
    ByteRing* ring = nullptr;
};

TEST(ByteRingCreate, RefusesCapacityBelowTwo)
{
    EXPECT_EQ(ByteRing::create(1), nullptr);
    EXPECT_EQ(ByteRing::create(0), nullptr);
    EXPECT_EQ(ByteRing::create(-5), nullptr);
    ByteRing::destroy(nullptr);
}

TEST_F(RingTest, HoldsOneByteLessThanItsCapacity)
{
    ring = ByteRing::create(8);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->usedSpace(), 0);
    EXPECT_EQ(ring->freeSpace(), 7);
    EXPECT_EQ(ring->writeBytes("0123456789", 10), 7); // cut to the free space
    EXPECT_EQ(ring->usedSpace(), 7);
    EXPECT_EQ(ring->freeSpace(), 0);
    char out[16] = {};
    EXPECT_EQ(ring->readBytes(out, 16), 7); // cut to the bytes held
    EXPECT_STREQ(out, "0123456");
    EXPECT_EQ(ring->usedSpace(), 0);
}

TEST_F(RingTest, NullOrEmptyTransfersDoNothing)
{
    ring = ByteRing::create(8);
    char out[4] = {};
    EXPECT_EQ(ring->writeBytes(nullptr, 3), 0);
    EXPECT_EQ(ring->writeBytes("ab", 0), 0);
    EXPECT_EQ(ring->writeBytes("ab", -1), 0);
    EXPECT_EQ(ring->writeBytes("ab", 2), 2);
    EXPECT_EQ(ring->readBytes(nullptr, 2), 0);
    EXPECT_EQ(ring->readBytes(out, 0), 0);
    EXPECT_EQ(ring->usedSpace(), 2);
}

// Every split of the storage: data written across the end of the storage reads back whole,
// and findAny counts across the wrap.
TEST_F(RingTest, WrapsAroundAtEveryOffset)
{
    const std::int32_t capacity = 8;
    for (std::int32_t offset = 0; offset < capacity; ++offset) {
        // Drops the ring of the previous turn before the pointer is overwritten; on the first turn
        // the pointer is still null.
        ByteRing::destroy(ring);
        ring = ByteRing::create(capacity);
        char scratch[8];
        // Writing and reading offset bytes leaves the ring empty but moves its start. At offset 5
        // the seven bytes written next put three at the end of the storage and four at its
        // beginning.
        ASSERT_EQ(ring->writeBytes("xxxxxxx", offset % capacity), offset % capacity);
        ASSERT_EQ(ring->readBytes(scratch, offset), offset % capacity);
        ASSERT_EQ(ring->writeBytes("ab cd\nZ", 7), 7) << offset;
        EXPECT_EQ(ring->usedSpace(), 7);
        // The result is the number of bytes before the first match: in "ab cd\nZ" the space has
        // index 2, the line feed 5 and Z 6.
        EXPECT_EQ(ring->findAny(kSpaceLf, 2, 64), 2) << offset;
        const std::uint8_t lf = '\n';
        EXPECT_EQ(ring->findAny(&lf, 1, 64), 5) << offset;
        const std::uint8_t q = 'q';
        EXPECT_EQ(ring->findAny(&q, 1, 64), 64) << offset; // none held: the limit
        const std::uint8_t z = 'Z';
        EXPECT_EQ(ring->findAny(&z, 1, 64), 6) << offset;
        EXPECT_EQ(ring->findAny(&z, 1, 6), 6) << offset; // not within the limit
        char peeked[8] = {};
        EXPECT_EQ(ring->peekBytes(peeked, 7), 7);
        EXPECT_STREQ(peeked, "ab cd\nZ");
        EXPECT_EQ(ring->skipBytes(3), 3);
        char out[8] = {};
        // Seven bytes were held and three skipped, so a request for seven yields four; the zeroed
        // buffer terminates them for the string comparison.
        EXPECT_EQ(ring->readBytes(out, 7), 4);
        EXPECT_STREQ(out, "cd\nZ") << offset;
        EXPECT_EQ(ring->freeSpace(), capacity - 1);
    }
}

TEST_F(RingTest, FindAnyLimits)
{
    ring = ByteRing::create(16);
    ring->writeBytes("abc def", 7);
    EXPECT_EQ(ring->findAny(kSpaceLf, 2, 0), 0);
    EXPECT_EQ(ring->findAny(kSpaceLf, 2, 3), 3); // the space is the fourth byte
    EXPECT_EQ(ring->findAny(kSpaceLf, 2, 4), 3);
    const std::uint8_t nul = 0;
    EXPECT_EQ(ring->findAny(&nul, 1, 100), 100);
    // The explicit length of 1 stores the zero byte itself, at index 7 behind the seven text
    // bytes.
    ring->writeBytes("\0", 1);
    EXPECT_EQ(ring->findAny(&nul, 1, 100), 7);
    EXPECT_TRUE(ByteRing::isDelimiter('\n', kSpaceLf, 2));
    EXPECT_FALSE(ByteRing::isDelimiter('\t', kSpaceLf, 2));
    // Delimiters above the bytes' range are found too.
    const std::uint8_t high[] = {0xff, 'e'};
    EXPECT_EQ(ring->findAny(high, 2, 100), 5);
}

} // namespace
