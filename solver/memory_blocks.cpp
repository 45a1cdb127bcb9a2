/*
 * Hands out zero-filled blocks from two sources: requests below 2 MiB go to calloc, larger ones to
 * aligned kernel mappings recorded in a fixed table. Growth and release look a pointer up in that
 * table under one lock; a pointer not found there belongs to the C heap. That lookup is what lets
 * a large request fall back to calloc without the caller knowing.
 */
#include "memory_blocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace quern {

namespace {

const size_t huge_page = size_t(1) << 21;
const size_t large_block = huge_page;  // smaller blocks come from malloc

// The blocks mapped here, so that release and growth know their lengths.
struct mapped_block {
    void* start;
    size_t length;
};
const int max_mapped = 128;
mapped_block mapped[max_mapped];
int mapped_count = 0;
// The lists are built on several threads at once: the table of mapped
// blocks is shared.
std::mutex mapped_lock;

size_t memory_ceiling_override = 0;

// The caller must hold mapped_lock, and the index is good only until it lets go, since a release
// moves entries.
int find_mapped(void* p) {
    for (int i = 0; i < mapped_count; ++i)
        if (mapped[i].start == p) return i;
    return -1;
}

// Works because huge_page is a power of two: 2 MiB + 1 byte becomes 4 MiB, while exactly 2 MiB
// stays as it is.
size_t round_up(size_t bytes) { return (bytes + huge_page - 1) & ~(huge_page - 1); }

// A fresh 2 MiB-aligned anonymous mapping (zero-filled by the kernel).
void* map_block(size_t length) {
    if (mapped_count == max_mapped || length > SIZE_MAX - huge_page) return nullptr;
    // One spare huge page guarantees an aligned start inside the span. For 4 MiB mapped at address
    // 5 MiB, the span ends at 11 MiB; the block starts at 6 MiB, and 1 MiB is unmapped at each
    // end.
    size_t span = length + huge_page;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    uintptr_t begin = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (begin + huge_page - 1) & ~uintptr_t(huge_page - 1);
    size_t head = aligned - begin;
    if (head) munmap(raw, head);
    size_t tail = span - head - length;
    if (tail) munmap(reinterpret_cast<void*>(aligned + length), tail);
    void* start = reinterpret_cast<void*>(aligned);
    madvise(start, length, MADV_HUGEPAGE);
    mapped[mapped_count++] = {start, length};
    return start;
}

}  // namespace

void* zeroed_block(size_t bytes) {
    // Zero bytes still asks for one, so that nullptr can only mean a failed allocation.
    if (bytes < large_block) return calloc(bytes ? bytes : 1, 1);
    void* p = nullptr;
    {
        std::lock_guard<std::mutex> hold(mapped_lock);
        p = map_block(round_up(bytes));
    }
    return p ? p : calloc(bytes, 1);
}

void* grown_block(void* p, size_t old_bytes, size_t new_bytes) {
    if (!p) return zeroed_block(new_bytes);
    {
        std::lock_guard<std::mutex> hold(mapped_lock);
        int at = find_mapped(p);
        if (at >= 0) {
            // The recorded length is the rounded one, so a 3 MiB block grows to 4 MiB in place.
            // Mapped blocks are never shrunk.
            if (new_bytes <= mapped[at].length) return p;
            size_t length = round_up(new_bytes);
            void* moved = mremap(p, mapped[at].length, length, MREMAP_MAYMOVE);
            if (moved == MAP_FAILED) return nullptr;
            madvise(moved, length, MADV_HUGEPAGE);
            mapped[at] = {moved, length};
            return moved;
        }
    }
    if (new_bytes < large_block) return realloc(p, new_bytes);
    void* fresh = zeroed_block(new_bytes);
    if (!fresh) return nullptr;
    memcpy(fresh, p, old_bytes);
    // Runs after the lock scope above has closed: release_block takes the same non-recursive
    // mutex.
    release_block(p);
    return fresh;
}

void release_block(void* p) {
    if (!p) return;
    {
        std::lock_guard<std::mutex> hold(mapped_lock);
        int at = find_mapped(p);
        if (at >= 0) {
            munmap(mapped[at].start, mapped[at].length);
            // The last entry fills the gap, keeping the table dense; its order means nothing.
            mapped[at] = mapped[--mapped_count];
            return;
        }
    }
    free(p);
}

bool fits_half_memory(long long bytes) {
    if (bytes < 0) return false;
    if (memory_ceiling_override) return (unsigned long long)bytes <= memory_ceiling_override / 2;
    static const long long pages = sysconf(_SC_PHYS_PAGES);
    static const long long page_size = sysconf(_SC_PAGE_SIZE);
    // Dividing instead of multiplying avoids overflow. An unknown page count or size accepts the
    // request.
    return pages <= 0 || page_size <= 0 || bytes / page_size < pages / 2;
}

void set_memory_ceiling_for_testing(size_t bytes) { memory_ceiling_override = bytes; }

}  // namespace quern
