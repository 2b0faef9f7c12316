/*
 * Checks that a holder owns the handle written through HandlePtr and frees it on Reset, on a
 * second construct and on leaving scope.
 */
#include <corra/ObjectHolder.h>
#include <corra/corra.h>
#include <gtest/gtest.h>

namespace {

TEST(ObjectHolder, DestroysTheHeldObjectOnResetAndDestruction)
{
    kHeap_EnableAccounting();
    const k64u before = kHeap_AllocateCount();
    {
        ObjectHolder holder;
        EXPECT_FALSE(holder.IsValid());
        ASSERT_GT(kLock_Construct(holder.HandlePtr()), 0);
        EXPECT_TRUE(holder.IsValid());
        ASSERT_GT(kLock_Construct(holder.HandlePtr()), 0) << "a second construct replaces the first";
        holder.Reset();
        EXPECT_FALSE(holder.IsValid());
        ASSERT_GT(kLock_Construct(holder.HandlePtr()), 0);
    }
    // Three locks were constructed above, so an equal count means that all three were destroyed.
    EXPECT_EQ(kHeap_AllocateCount(), before);
    kHeap_DisableAccounting();
}

} // namespace
