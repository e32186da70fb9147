// Memory for buffers of megabytes that are filled at once, backed where the system allows by 2 MB pages
// (transparent huge pages, asked for with madvise): the first touch of such a buffer then costs one
// fault per 2 MB instead of one per 4 KB page.
#pragma once

#include <cstddef>

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// At least `bytes` of memory aligned to a huge page and advised for huge pages; freed with std::free.
// nullptr when the memory is not there.
void* AllocateHugePages(std::size_t bytes);

// Advises huge pages for the whole huge pages that lie within a buffer allocated otherwise.
void AdviseHugePages(const void* buffer, std::size_t bytes);
