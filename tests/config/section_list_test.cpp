#include <gtest/gtest.h>

#include <cstring>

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

} // namespace
