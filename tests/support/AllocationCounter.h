#pragma once

// Counts heap allocations made on the calling thread while a scope is open.
// The test programs replace the global operator new; the count only runs
// where a test asks for it, so the rest of the program is unaffected.

#include <cstddef>

namespace varo::moravel::test
{
class CountAllocations
{
public:
    CountAllocations();
    ~CountAllocations();

    /** Allocations made on this thread since the scope opened. */
    std::size_t count() const;

    CountAllocations (CountAllocations const&) = delete;
    CountAllocations& operator= (CountAllocations const&) = delete;

private:
    bool wasCounting;
    std::size_t start;
};

/** The bytes in use in this thread's heap arena. JUCE's buffers grow through
    malloc and realloc, which the operator new count never sees; this catches
    that growth. */
std::size_t heapInUse();

} // namespace varo::moravel::test
