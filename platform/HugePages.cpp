/*
 * Fits requests to whole 2 MB pages before calling madvise, whose result is ignored because memory
 * works without it.
 */
#include "platform/HugePages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

void* AllocateHugePages(std::size_t bytes) {
    const std::size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* buffer = std::aligned_alloc(kHugePage, whole == 0 ? kHugePage : whole);
    if (buffer) madvise(buffer, whole, MADV_HUGEPAGE);
    return buffer;
}

void AdviseHugePages(const void* buffer, std::size_t bytes) {
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
    // Start rounds up and stop rounds down: 3 MB beginning at address 1 MB gets advice for 2 MB to
    // 4 MB.
    const std::uintptr_t start = (begin + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t stop = (begin + bytes) / kHugePage * kHugePage;
    if (stop > start) madvise(reinterpret_cast<void*>(start), stop - start, MADV_HUGEPAGE);
}
