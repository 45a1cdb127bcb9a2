// The search's generator must give, for every seed, the numbers the C
// library's srand()/rand() give on GNU systems: the runs of QUERN recorded
// with earlier builds, and the model the search is compared with, draw them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "random_source.h"

using namespace quern;

namespace {

struct known_start {
    unsigned seed;
    std::vector<int> first;
};

// First numbers of a few seeds, as the library gives them.
TEST(RandomSource, KnownFirstNumbers) {
    const known_start table[] = {
        {1, {1804289383, 846930886, 1681692777, 1714636915}},
        {0, {1804289383, 846930886, 1681692777, 1714636915}},  // 0 counts as 1
    };
    for (const known_start& row : table) {
        seed_random(row.seed);
        for (size_t i = 0; i < row.first.size(); ++i)
            EXPECT_EQ(next_random(), row.first[i]) << "seed " << row.seed << ", number " << i;
    }
}

// Seeding again starts the sequence again, whatever was drawn before.
TEST(RandomSource, ReseedingRestarts) {
    seed_random(7);
    std::vector<int> first(100);
    for (int& r : first) r = next_random();
    for (int i = 0; i < 12345; ++i) (void)next_random();
    seed_random(7);
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(next_random(), first[i]) << i;
}
#ifdef __GLIBC__
// Long runs against the library itself, over seeds that take every branch
// of the seeding: small, at the modulus, and 2^31 or above (which the
// library takes as negative).
TEST(RandomSource, SameAsTheLibraryForEverySeedShape) {
    const unsigned seeds[] = {0u,          1u,          2u,          42u,         127773u,
                              2147483646u, 2147483647u, 2147483648u, 3000000000u, 4294967295u};
    for (unsigned seed : seeds) {
        srand(seed);
        seed_random(seed);
        for (int i = 0; i < 200000; ++i) {
            const int expected = rand();
            const int got = next_random();
            ASSERT_EQ(got, expected) << "seed " << seed << ", number " << i;
        }
    }
}

#endif

}  // namespace
