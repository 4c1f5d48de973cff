#include "core/section_record.h"

#include <mutex>
#include <vector>

#include "platform/os/pages.h"

namespace {

// Records on pages of their own, so that the long texts at the end, which most sections
// leave empty, take no memory: a configuration of many small sections holds thousands of
// records. They are carved from blocks of pages, and a released record's pages are given
// back zeroed for the next one.
class RecordPages {
public:
    SectionRecord* take()
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            void* p = free_.back();
            free_.pop_back();
            return static_cast<SectionRecord*>(p);
        }
        if (used_ == kPerBlock) {
            void* block = vendral::os::allocatePages(kPerBlock * stride());
            if (!block)
                return nullptr;
            try {
                blocks_.push_back(block);
                free_.reserve(blocks_.size() * kPerBlock);
            } catch (...) {
                vendral::os::freePages(block, kPerBlock * stride());
                if (!blocks_.empty() && blocks_.back() == block)
                    blocks_.pop_back();
                return nullptr;
            }
            used_ = 0;
        }
        return reinterpret_cast<SectionRecord*>(static_cast<char*>(blocks_.back()) + used_++ * stride());
    }

    void give(SectionRecord* record)
    {
        vendral::os::zeroPages(record, sizeof(SectionRecord));
        std::lock_guard lock(mutex_);
        free_.push_back(record); // room was reserved with the block
    }

private:
    static constexpr std::size_t kPerBlock = 64;
    static std::size_t stride()
    {
        const std::size_t page = vendral::os::pageSize();
        return (sizeof(SectionRecord) + page - 1) / page * page;
    }

    std::mutex mutex_;
    std::vector<void*> blocks_; // kept to the end: their released pages take no memory
    std::vector<void*> free_;
    std::size_t used_ = kPerBlock; // records handed out of the last block
};

RecordPages& recordPages()
{
    static RecordPages pages; // its blocks stay mapped to the end
    return pages;
}

} // namespace

SectionRecord* allocSectionRecord() { return recordPages().take(); }

void releaseSectionRecord(SectionRecord* record)
{
    if (record)
        recordPages().give(record);
}
