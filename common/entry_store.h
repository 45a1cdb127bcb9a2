// The clause entries of a 2022-format file, held until the file is read:
// its counts are known only at the end, and the input may be a pipe. Each
// entry is its weight (0 for hard), its literal count and its literals, as
// 32-bit words in blocks: nothing is copied as the store grows, and an
// entry never straddles two blocks. The first block is small and each next
// one twice the last, up to a few MiB, so that a small file does not pay
// for (and zero) a huge page it never fills.
#ifndef COMMON_ENTRY_STORE_H
#define COMMON_ENTRY_STORE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "entry_words.h"

namespace quern {

class entry_store {
public:
    static constexpr size_t first_block_words = size_t(1) << 12;
    static constexpr size_t block_words = size_t(1) << 20;

    // Throw std::bad_alloc when memory runs out.
    void start_entry(int64_t weight);
    void add_literal(int32_t lit) {
        if (used_ == blocks_.back().size) move_entry_to_new_block();
        put(uint32_t(lit));
    }
    void end_entry() { blocks_.back().words[entry_at_ + 2] = uint32_t(used_ - entry_at_ - 3); }

    // Calls f(weight, lits, count) for every entry in order; each block is
    // released once its entries are handed on.
    template <typename F>
    void drain(F f) {
        if (!blocks_.empty()) blocks_.back().used = used_;
        for (block& b : blocks_) {
            const uint32_t* w = b.words.get();
            for (size_t at = 0; at < b.used;) {
                const int64_t weight = weight_from_words(w[at], w[at + 1]);
                const size_t count = w[at + 2];
                f(weight, reinterpret_cast<const int32_t*>(w + at + 3), count);
                at += 3 + count;
            }
            b.words.reset();
        }
        blocks_.clear();
    }

private:
    struct free_words {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    using words_ptr = std::unique_ptr<uint32_t[], free_words>;
    struct block {
        words_ptr words;  // left uninitialised: every word used is written
        size_t size = 0;
        size_t used = 0;
    };

    static words_ptr allocate_words(size_t words);
    size_t next_block_words() const;
    void put(uint32_t word) { blocks_.back().words[used_++] = word; }
    void new_block(size_t words);
    void move_entry_to_new_block();

    std::vector<block> blocks_;
    size_t used_ = 0;      // words in use of the last block
    size_t entry_at_ = 0;  // where the open entry begins in the last block
};

}  // namespace quern

#endif
