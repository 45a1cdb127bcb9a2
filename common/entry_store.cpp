#include "entry_store.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace quern {

// A block's words: a large block is 2 MiB-aligned and marked for
// transparent huge pages, so that filling it costs a page fault per 2 MiB
// instead of one per 4 KiB.
entry_store::words_ptr entry_store::allocate_words(size_t words) {
    const size_t huge_page = size_t(1) << 21;
    if (words > SIZE_MAX / sizeof(uint32_t) - huge_page) throw std::bad_alloc();
    size_t bytes = words * sizeof(uint32_t);
    void* p = nullptr;
    if (bytes < huge_page) {
        p = std::malloc(bytes);
    } else {
        bytes = (bytes + huge_page - 1) & ~(huge_page - 1);
        p = std::aligned_alloc(huge_page, bytes);
        if (p) madvise(p, bytes, MADV_HUGEPAGE);
    }
    if (!p) throw std::bad_alloc();
    return words_ptr(static_cast<uint32_t*>(p));
}

void entry_store::start_entry(int64_t weight) {
    if (blocks_.empty() || used_ + 3 > blocks_.back().size) new_block(next_block_words());
    entry_at_ = used_;
    put(weight_low_word(weight));
    put(weight_high_word(weight));
    put(0);  // literal count, set by end_entry
}

size_t entry_store::next_block_words() const {
    return blocks_.empty() ? first_block_words : std::min(block_words, 2 * blocks_.back().size);
}

void entry_store::new_block(size_t words) {
    if (!blocks_.empty()) blocks_.back().used = used_;
    blocks_.push_back(block{allocate_words(words), words, 0});
    used_ = 0;
}

// A long entry outgrew its block: it moves, whole, to a block of twice its
// size.
void entry_store::move_entry_to_new_block() {
    const size_t length = used_ - entry_at_;
    const size_t from = entry_at_;
    used_ = entry_at_;  // the old block ends where the entry began
    new_block(std::max(next_block_words(), 2 * length));
    const uint32_t* old = blocks_[blocks_.size() - 2].words.get();
    std::copy(old + from, old + from + length, blocks_.back().words.get());
    entry_at_ = 0;
    used_ = length;
}

}  // namespace quern
