// SPDX-License-Identifier: MIT
// Large buffers straight from the system.
#pragma once

#include <cstddef>

namespace marivell {

// From this size on a buffer is worth mapping on its own, in large pages.
constexpr std::size_t LARGE_PAGE_BYTES = 2 << 20;

// `bytes` of fresh, zeroed memory mapped straight from the system and given
// back when it goes. From a large page's size on it lies in large pages
// where the system allows them: a few page faults instead of hundreds. With
// `ready`, for memory about to be written whole, what lies outside large
// pages is made ready at once, where a fault for each small page would cost
// some ten times as much (4 ms a megabyte, measured on a virtual machine);
// a system that cannot leaves it to be faulted in. With `whole_large`, for a
// buffer held only briefly, a large buffer takes whole large pages, its last
// one only partly used, which costs less time than small pages would.
// Throws std::bad_alloc.
// Backs `bytes` of mapped memory at `at` with pages in one call, instead of
// a fault for each small page as it is first written; a system that cannot
// leaves them to be faulted in.
void make_ready(void* at, std::size_t bytes);

class Pages {
public:
    Pages(std::size_t bytes, bool ready, bool whole_large = false);
    ~Pages();
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;

    void* get() const { return data_; }

private:
    void* mapped_ = nullptr;
    std::size_t mapped_bytes_ = 0;
    void* data_ = nullptr;
};

}  // namespace marivell
