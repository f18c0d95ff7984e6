// Makes large allocations of this test program fail on cue: while a limit is set,
// every operator new of at least that many bytes throws std::bad_alloc.
#pragma once

#include <cstddef>

namespace quorvane::testing {

void fail_allocations_from(std::size_t bytes);
void allow_all_allocations();

}  // namespace quorvane::testing
