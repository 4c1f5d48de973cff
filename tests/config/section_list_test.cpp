#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/section_record.h"

namespace {

TEST(IntrusiveList, EmptyListGivesNothing)
{
    IntrusiveList list;
    list.init();
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.popFront(), nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head.next, &list.head);
    EXPECT_EQ(list.head.prev, &list.head);
}

TEST(IntrusiveList, PopsInPushOrderAndNextEndsAtLast)
{
    IntrusiveList list;
    list.init();
    ListLinks a{}, b{}, c{};
    list.pushBack(&a);
    list.pushBack(&b);
    list.pushBack(&c);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.first(), &a);
    EXPECT_EQ(list.next(&a), &b);
    EXPECT_EQ(list.next(&b), &c);
    // The last element's link points at the head, yet next gives none.
    EXPECT_EQ(c.next, &list.head);
    EXPECT_EQ(list.next(&c), nullptr);
    EXPECT_EQ(list.popFront(), &a);
    EXPECT_EQ(list.popFront(), &b);
    EXPECT_EQ(list.popFront(), &c);
    EXPECT_EQ(list.popFront(), nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head.next, &list.head);
    EXPECT_EQ(list.head.prev, &list.head);
}

TEST(SectionRecord, NewRecordIsAllZero)
{
    SectionRecord* record = allocSectionRecord();
    ASSERT_NE(record, nullptr);
    static const unsigned char zeros[sizeof(SectionRecord)] = {};
    EXPECT_EQ(std::memcmp(record, zeros, sizeof(SectionRecord)), 0);
    // The links come first, so a record is its own list element.
    EXPECT_EQ(static_cast<void*>(&record->links), static_cast<void*>(record));
    releaseSectionRecord(record);
}

// Records are used again once released, and many are alive at once: each new one is all
// zero, written ones included, and no two overlap.
TEST(SectionRecord, RecordsAreZeroAgainAfterUseAndApart)
{
    static const unsigned char zeros[sizeof(SectionRecord)] = {};
    std::vector<SectionRecord*> records;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 150; ++i) {
            SectionRecord* r = allocSectionRecord();
            ASSERT_NE(r, nullptr);
            ASSERT_EQ(std::memcmp(r, zeros, sizeof(SectionRecord)), 0) << "round " << round << ", record " << i;
            std::memset(r, 0x5a, sizeof(SectionRecord));
            records.push_back(r);
        }
        for (SectionRecord* r : records)
            for (std::size_t b = 0; b < sizeof(SectionRecord); b += 997)
                ASSERT_EQ(reinterpret_cast<const unsigned char*>(r)[b], 0x5a);
        // Every other one goes back, the odd ones in one round and the even ones in the next.
        std::vector<SectionRecord*> kept;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if ((i + std::size_t(round)) % 2 == 0)
                releaseSectionRecord(records[i]);
            else
                kept.push_back(records[i]);
        }
        records.swap(kept);
    }
    for (SectionRecord* r : records)
        releaseSectionRecord(r);
}

} // namespace
