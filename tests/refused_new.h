// A replacement of the global operator new (and its delete) that refuses a
// chosen request, for the tests of what a shortage of memory does. Linked
// only into the test binaries that use it (the refused_new object library),
// since it replaces the allocator of the whole binary.
#pragma once

namespace testing_support {

// Counts the requests for memory from zero again and refuses the one
// numbered `fail_at` (from 1; -1 refuses none): operator new throws
// std::bad_alloc, the nothrow forms give null.
void RefuseNewRequestAt(long fail_at);

// Refuses no more requests; returns how many were made since the last
// RefuseNewRequestAt.
long StopRefusingNew();

}  // namespace testing_support
