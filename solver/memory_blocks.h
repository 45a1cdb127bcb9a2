// Zero-filled memory blocks for the formula store. Large blocks come
// straight from the kernel in 2 MiB-aligned ranges marked for transparent
// huge pages: a large instance then costs a few hundred page faults instead
// of hundreds of thousands, which is most of the system time of reading it.
#ifndef QUERN_MEMORY_BLOCKS_H
#define QUERN_MEMORY_BLOCKS_H

#include <cstddef>

// bytes of zeros, or nullptr when the memory is not available.
void* zeroed_block(size_t bytes);
// The block p (of old_bytes, nullptr for none) made new_bytes long, keeping
// its contents; nullptr (p untouched) when the memory is not available.
void* grown_block(void* p, size_t old_bytes, size_t new_bytes);
void release_block(void* p);

#endif
