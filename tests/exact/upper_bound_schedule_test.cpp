// When local search runs beside the core search and how much it may take:
// it joins after some work or the first cut slice; the core search's calls
// are sliced (doubling after each cut) only while it is on or waiting; its
// tries take a share of the work that halves after fruitless tries and
// comes back after a good one.
#include <gtest/gtest.h>

#include "oll_options.h"
#include "upper_bound_schedule.h"

namespace keystone {
namespace {

OllOptions small_options() {
    OllOptions o;
    o.local_search_after_work = 100;
    o.first_slice_conflicts = 10;
    o.local_search_share = 0.2;
    o.least_share = 0.05;
    o.steps_per_work = 50;
    o.least_try_steps = 5;
    return o;
}

TEST(UpperBoundSchedule, UnsuitedOrCancelledNeverSlicesNorStarts) {
    const OllOptions o = small_options();
    UpperBoundSchedule unsuited(o, false);
    EXPECT_EQ(unsuited.slice(), -1);
    EXPECT_FALSE(unsuited.should_start(1000000, true));
    UpperBoundSchedule cancelled(o, true);
    EXPECT_EQ(cancelled.slice(), 10);
    cancelled.cancel();
    EXPECT_EQ(cancelled.slice(), -1);
    EXPECT_FALSE(cancelled.should_start(1000000, true));
    EXPECT_FALSE(cancelled.try_allowed(1000000));
}

TEST(UpperBoundSchedule, JoinsAfterWorkOrACutSliceAndSlicesDouble) {
    const OllOptions o = small_options();
    UpperBoundSchedule s(o, true);
    EXPECT_FALSE(s.should_start(99, false));
    EXPECT_TRUE(s.should_start(100, false));
    EXPECT_TRUE(s.should_start(0, true));
    s.slice_cut();
    s.slice_cut();
    EXPECT_EQ(s.slice(), 40);
    s.slice_finished();
    EXPECT_EQ(s.slice(), 10);
    s.started();
    EXPECT_TRUE(s.running());
    EXPECT_FALSE(s.should_start(1000, true));  // once
    EXPECT_EQ(s.slice(), 10);

    // Slices stop doubling before the conflict limit's range ends.
    OllOptions wide = o;
    wide.first_slice_conflicts = 1 << 29;
    UpperBoundSchedule w(wide, true);
    for (int i = 0; i < 10; ++i) w.slice_cut();
    EXPECT_EQ(w.slice(), 1 << 30);
}

TEST(UpperBoundSchedule, TriesTakeAShareThatHalvesAndComesBack) {
    const OllOptions o = small_options();
    UpperBoundSchedule s(o, true);
    s.started();
    // 0.2 of 50 flips per unit of work.
    EXPECT_TRUE(s.try_allowed(1000));
    EXPECT_EQ(s.try_budget(1000), 10000);
    EXPECT_EQ(s.try_budget(0), 5);  // the least a try may take
    s.try_done(false, 10000);       // share 0.1 now
    EXPECT_FALSE(s.try_allowed(1000));
    EXPECT_TRUE(s.try_allowed(2000));
    EXPECT_EQ(s.try_budget(3000), 5000);
    s.try_done(false, 0);  // 0.05
    s.try_done(false, 0);  // not below least_share
    EXPECT_EQ(s.try_budget(8000), 10000);
    s.try_done(true, 0);  // whole again
    EXPECT_EQ(s.try_budget(8000), 70000);
}

}  // namespace
}  // namespace keystone
