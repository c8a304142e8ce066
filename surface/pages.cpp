// SPDX-License-Identifier: MIT
#include "surface/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace marivell {

// Maps zeroed private memory, placing a large buffer at a 2 MiB boundary inside a mapping 2 MiB
// bigger.
Pages::Pages(std::size_t bytes, bool ready, bool whole_large)
{
    const bool large = bytes >= LARGE_PAGE_BYTES;
    if (large && whole_large) bytes = (bytes + LARGE_PAGE_BYTES - 1) & ~std::size_t(LARGE_PAGE_BYTES - 1);
    // Room to start on a large page's boundary.
    mapped_bytes_ = large ? bytes + LARGE_PAGE_BYTES : std::max<std::size_t>(bytes, 1);
    // Populating a large mapping here would fill it with small pages before MADV_HUGEPAGE is asked
    // for.
    const int populate = !large && ready ? MAP_POPULATE : 0;
    mapped_ = ::mmap(nullptr, mapped_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
    if (mapped_ == MAP_FAILED) {
        mapped_ = nullptr;
        throw std::bad_alloc();
    }
    data_ = mapped_;
    if (!large) return;
    const auto at = (reinterpret_cast<std::uintptr_t>(mapped_) + LARGE_PAGE_BYTES - 1) &
                    ~std::uintptr_t(LARGE_PAGE_BYTES - 1);
    data_ = reinterpret_cast<void*>(at);
    // For 5 MiB without whole_large, 4 MiB are advised as large pages and 1 MiB is left for
    // make_ready.
    const std::size_t in_large = bytes & ~std::size_t(LARGE_PAGE_BYTES - 1);
    ::madvise(data_, in_large, MADV_HUGEPAGE);
    if (ready && bytes > in_large) make_ready(reinterpret_cast<void*>(at + in_large), bytes - in_large);
}

void make_ready(void* at, std::size_t bytes)
{
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(at);
    // madvise needs a page-aligned start: with 4096-byte pages, 100 bytes at 5000 widen to 4096 up
    // to 8192.
    const std::uintptr_t first = start & ~(page - 1);
    const std::uintptr_t end = (start + bytes + page - 1) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

Pages::~Pages()
{
    // Unmaps from mapped_, not data_, which may lie past the mapping's start.
    if (mapped_) ::munmap(mapped_, mapped_bytes_);
}

}  // namespace marivell
