// Clause entries held as 32-bit words between parsing and the consumer:
// a 64-bit weight takes two words, low word first.
#ifndef COMMON_ENTRY_WORDS_H
#define COMMON_ENTRY_WORDS_H

#include <cstdint>

namespace quern {

inline uint32_t weight_low_word(int64_t weight) { return uint32_t(uint64_t(weight)); }
inline uint32_t weight_high_word(int64_t weight) { return uint32_t(uint64_t(weight) >> 32); }
inline int64_t weight_from_words(uint32_t low, uint32_t high) {
    return int64_t(uint64_t(low) | (uint64_t(high) << 32));
}

}  // namespace quern

#endif
