// Zero-filled memory blocks for the formula store. Large blocks come
// straight from the kernel in 2 MiB-aligned ranges marked for transparent
// huge pages: a large instance then costs a few hundred page faults instead
// of hundreds of thousands, which is most of the system time of reading it.
// Every function may be called from several threads at once.
#ifndef QUERN_MEMORY_BLOCKS_H
#define QUERN_MEMORY_BLOCKS_H

#include <cstddef>

namespace quern {

// bytes of zeros, or nullptr when the memory is not available.
void* zeroed_block(size_t bytes);
// The block p (of old_bytes, nullptr for none) made new_bytes long, keeping
// its contents; nullptr (p untouched) when the memory is not available.
void* grown_block(void* p, size_t old_bytes, size_t new_bytes);
void release_block(void* p);

// Whether a block of this many bytes stays within half the machine's
// physical memory: a list that would grow past it is given up before the
// kernel kills the process for touching more memory than there is.
bool fits_half_memory(long long bytes);
// Tests: take the machine to have this many bytes (0: its real memory).
void set_memory_ceiling_for_testing(size_t bytes);

}  // namespace quern

#endif
