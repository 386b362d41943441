// The settings snapshot stack: nodes shared by content and counted.

#include <gtest/gtest.h>

#include <vector>

#include "core.h"
#include "plat/memory.h"

namespace {

using namespace pcl;

constexpr DWORD kBlockSize = 64;

// A PDEV with just what the stack uses: its pool and its block size.
class Snapshots : public ::testing::Test {
protected:
    void SetUp() override {
        live_ = plat::PoolLiveBlocks(plat::PoolTag("Dpsh"));
        a_ = MakePdev();
        b_ = MakePdev();
    }
    void TearDown() override {
        for (PDEV *p : {a_, b_}) {
            ClearSnapshots(p);
            PoolDestroy(p->lpPool);
        }
        EXPECT_EQ(plat::PoolLiveBlocks(plat::PoolTag("Dpsh")), live_);
    }
    static PDEV *MakePdev() {
        void *pool = PoolCreate();
        auto *pdev = static_cast<PDEV *>(PoolAlloc(pool, sizeof(PDEV)));
        pdev->lpPool = pool;
        pdev->iSettingsSize = kBlockSize;
        return pdev;
    }
    static std::vector<BYTE> Block(BYTE fill) { return std::vector<BYTE>(kBlockSize, fill); }
    size_t Nodes(PDEV *pdev) const {
        size_t n = 0;
        for (LONG i = 1; i <= pdev->snapshots.iCount; ++i) {
            bool seen = false;
            for (LONG j = 1; j < i; ++j)
                seen = seen || GetSnapshot(pdev, j) == GetSnapshot(pdev, i);
            n += seen ? 0 : 1;
        }
        return n;
    }

    size_t live_ = 0;
    PDEV *a_ = nullptr, *b_ = nullptr;
};

TEST_F(Snapshots, EqualBlocksShareOneCountedNode) {
    const size_t before = plat::PoolLiveBlocks(plat::PoolTag("Dpsh"));
    ASSERT_TRUE(PushSnapshot(a_, Block(1).data()));
    ASSERT_TRUE(PushSnapshot(a_, Block(1).data()));
    EXPECT_EQ(a_->snapshots.iCount, 2);
    EXPECT_EQ(GetSnapshot(a_, 1), GetSnapshot(a_, 2));
    EXPECT_EQ(Nodes(a_), 1u);
    // Dropping one keeps the node for the other entry.
    DropSnapshot(a_, 0);
    ASSERT_NE(GetSnapshot(a_, 0), nullptr);
    EXPECT_EQ(GetSnapshot(a_, 0)[0], 1);
    // Dropping both frees it (the entry array stays).
    DropSnapshot(a_, 0);
    EXPECT_EQ(a_->snapshots.iCount, 0);
    EXPECT_EQ(a_->snapshots.lpHead, nullptr);
    EXPECT_EQ(plat::PoolLiveBlocks(plat::PoolTag("Dpsh")), before + 1);
}

TEST_F(Snapshots, GetAndDropByPosition) {
    EXPECT_EQ(GetSnapshot(a_, 0), nullptr);  // empty: no top
    DropSnapshot(a_, 0);                     // and nothing to drop
    for (BYTE f : {1, 2, 3})
        ASSERT_TRUE(PushSnapshot(a_, Block(f).data()));
    EXPECT_EQ(GetSnapshot(a_, 0)[0], 3);   // n < 1: the top
    EXPECT_EQ(GetSnapshot(a_, -5)[0], 3);
    EXPECT_EQ(GetSnapshot(a_, 1)[0], 1);
    EXPECT_EQ(GetSnapshot(a_, 4), nullptr);
    DropSnapshot(a_, 4);  // past the count: nothing
    EXPECT_EQ(a_->snapshots.iCount, 3);
    // Dropping from the middle closes the gap.
    DropSnapshot(a_, 2);
    EXPECT_EQ(a_->snapshots.iCount, 2);
    EXPECT_EQ(GetSnapshot(a_, 1)[0], 1);
    EXPECT_EQ(GetSnapshot(a_, 2)[0], 3);
}

TEST_F(Snapshots, TheStackGrowsPastItsFirstArray) {
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(PushSnapshot(a_, Block(static_cast<BYTE>(i % 7)).data()));
    EXPECT_EQ(a_->snapshots.iCount, 60);
    EXPECT_GE(a_->snapshots.iCapacity, 60);
    EXPECT_EQ(Nodes(a_), 7u);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(GetSnapshot(a_, i + 1)[0], i % 7);
}

TEST_F(Snapshots, AResetCopiesTheStackInOrder) {
    ASSERT_TRUE(PushSnapshot(b_, Block(9).data()));  // replaced by the copy
    for (BYTE f : {4, 5, 4})
        ASSERT_TRUE(PushSnapshot(a_, Block(f).data()));
    ASSERT_TRUE(CopySnapshots(b_, a_));
    ASSERT_EQ(b_->snapshots.iCount, 3);
    EXPECT_EQ(GetSnapshot(b_, 1)[0], 4);
    EXPECT_EQ(GetSnapshot(b_, 2)[0], 5);
    EXPECT_EQ(GetSnapshot(b_, 3)[0], 4);
    EXPECT_EQ(GetSnapshot(b_, 1), GetSnapshot(b_, 3));
    EXPECT_NE(GetSnapshot(b_, 1), GetSnapshot(a_, 1));  // its own copies
}

}  // namespace
