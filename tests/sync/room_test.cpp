// How much of a plan fits on the disk: the reserve kept for the rest of the computer, and which files
// are left out, in the manifest's order.
#include "sync/room.h"

#include <gtest/gtest.h>

#include "sync/plan.h"

namespace porvik {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(RoomTest, ReserveIsTheLargerOfOneGibAndTwoPercentButAtMostATenth) {
  const struct {
    std::uint64_t capacity;
    std::uint64_t reserve;
  } cases[] = {
      {8 * kMiB, 8 * kMiB / 10},             // a test's tiny file system: a tenth
      {5 * kGiB, 5 * kGiB / 10},             // a small disk: a tenth, below 1 GiB
      {20 * kGiB, kGiB},                     // 1 GiB is more than 2 %
      {1000 * kGiB, 1000 * kGiB / 100 * 2},  // 2 % is more than 1 GiB
      {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(reserve_for(c.capacity), c.reserve) << c.capacity;
}

SyncPlan plan_of(std::initializer_list<std::uint64_t> sizes) {
  SyncPlan plan;
  int n = 0;
  for (const auto size : sizes) {
    ManifestFile f;
    f.sample_id = "s" + std::to_string(++n);
    f.name = "Sound " + std::to_string(n);
    f.bytes = size;
    plan.to_download.push_back(f);
    plan.replaceable.push_back(FileStamp{size, n});
  }
  return plan;
}

std::vector<std::string> ids(const std::vector<ManifestFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.sample_id);
  return out;
}

TEST(RoomTest, WhatDoesNotFitIsLeftOutInOrderAndSmallerFilesAfterItStillCome) {
  // 100 MiB disk: a reserve of 10 MiB.
  const DiskSpace space{100 * kMiB, 18 * kMiB};  // 8 MiB of room above the reserve
  const struct {
    std::initializer_list<std::uint64_t> sizes;
    std::vector<std::string> kept;
    std::vector<std::string> left;
  } cases[] = {
      {{3 * kMiB, 5 * kMiB}, {"s1", "s2"}, {}},                // exactly fits
      {{3 * kMiB, 5 * kMiB, 1}, {"s1", "s2"}, {"s3"}},         // one byte too many
      {{5 * kMiB, 6 * kMiB, 2 * kMiB}, {"s1", "s3"}, {"s2"}},  // a smaller one after still fits
      {{9 * kMiB}, {}, {"s1"}},
  };
  for (const auto& c : cases) {
    SyncPlan plan = plan_of(c.sizes);
    const auto out = leave_out_what_does_not_fit(plan, space);
    EXPECT_EQ(ids(plan.to_download), c.kept);
    EXPECT_EQ(ids(out.files), c.left);
    // Each file kept keeps the look of the file of ours it replaces.
    ASSERT_EQ(plan.replaceable.size(), plan.to_download.size());
    for (std::size_t i = 0; i < plan.to_download.size(); ++i)
      EXPECT_EQ(plan.replaceable[i]->size, plan.to_download[i].bytes);
    if (c.left.empty()) {
      EXPECT_FALSE(out.shortfall);
    } else {
      std::uint64_t needed = 0;
      for (const auto& f : out.files) needed += f.bytes;
      EXPECT_EQ(out.shortfall, (RoomShortfall{needed, space.available}));
    }
  }
}

TEST(RoomTest, ADiskFullerThanTheReserveLeavesEverythingOut) {
  SyncPlan plan = plan_of({1, 2});
  plan.replaceable.clear();  // no file of ours anywhere
  const auto out = leave_out_what_does_not_fit(plan, DiskSpace{100 * kMiB, 5 * kMiB});
  EXPECT_TRUE(plan.to_download.empty());
  EXPECT_EQ(ids(out.files), (std::vector<std::string>{"s1", "s2"}));
}

}  // namespace
}  // namespace porvik
