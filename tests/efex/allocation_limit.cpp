/*
 * Replaces the global operator new and delete with malloc and free, and makes any request of at
 * least the stored byte limit throw std::bad_alloc; SIZE_MAX, the default, lets every size
 * through.
 */
#include "allocation_limit.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> limit{SIZE_MAX};
}

namespace quorvane::testing {
void fail_allocations_from(std::size_t bytes) { limit.store(bytes); }
void allow_all_allocations() { limit.store(SIZE_MAX); }
}  // namespace quorvane::testing

void* operator new(std::size_t size) {
    if (size >= limit.load(std::memory_order_relaxed)) throw std::bad_alloc();
    // A zero-byte request asks malloc for one byte, so it still yields a distinct non-null
    // pointer.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
