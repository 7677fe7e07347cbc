/*
 * Checks that the counter reports a heap allocation made while its scope is open and ignores one
 * made earlier.
 */
#include <gtest/gtest.h>

#include <memory>

#include "support/AllocationCounter.h"

TEST (AllocationCounter, CountsOnlyInsideTheScope)
{
    using varo::moravel::test::CountAllocations;
    auto before = std::make_unique<int> (1);   // not counted
    CountAllocations scope;
    EXPECT_EQ (scope.count(), 0u);
    auto p = std::make_unique<int[]> (16);
    EXPECT_EQ (scope.count(), 1u);
}
