/*
 * Replaces the global allocation operators with ones built on malloc and aligned_alloc, which add
 * to a per-thread counter while counting is switched on. CountAllocations switches it on and
 * reports the growth since its own start, and heapInUse asks the C library instead. Freeing is not
 * counted, so the figure does not fall again.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <malloc.h>
#include <new>

namespace
{
    thread_local bool counting = false;
    thread_local std::size_t allocations = 0;

    void* allocate (std::size_t size)
    {
        if (counting)
            ++allocations;
        // A request for zero bytes must still yield a non-null pointer, which malloc (0) need not
        // give.
        if (size == 0)
            size = 1;
        if (auto* p = std::malloc (size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t align)
    {
        if (counting)
            ++allocations;
        auto const a = static_cast<std::size_t> (align);
        // Rounds up to a multiple of the alignment, as aligned_alloc may require: 20 bytes at 16
        // become (20 + 15) / 16 * 16 = 32.
        auto const rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;
        if (auto* p = std::aligned_alloc (a, rounded))
            return p;
        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::nothrow_t const&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::nothrow_t const&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace varo::moravel::test
{
CountAllocations::CountAllocations() : wasCounting (counting), start (allocations)
{
    counting = true;
}

CountAllocations::~CountAllocations()
{
    // Putting back the earlier flag, not false, lets a nested scope close without stopping the
    // outer one's count.
    counting = wasCounting;
}

std::size_t CountAllocations::count() const
{
    return allocations - start;
}

std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

} // namespace varo::moravel::test
