// The cores kept from solve to solve: each once (the same literals under
// other conditions is another core), oldest first, and the oldest go once
// the cores hold too many literals, after which they may come again.
#include <gtest/gtest.h>

#include <vector>

#include "conditional_cores.h"

namespace keystone {
namespace {

std::vector<ConditionalCore> stored(const ConditionalCores& cores) {
    return std::vector<ConditionalCore>(cores.cores().begin(), cores.cores().end());
}

TEST(ConditionalCores, EachCoreOnceInTheOrderFound) {
    ConditionalCores cores;
    EXPECT_TRUE(cores.empty());
    const ConditionalCore a{{1, 2}, {7}}, b{{1, 2}, {8}}, c{{3}, {}};
    cores.add({a, b, a});
    cores.add({c, b});
    EXPECT_EQ(stored(cores), (std::vector<ConditionalCore>{a, b, c}));
}

TEST(ConditionalCores, TheOldestGoBeyondTheLiteralLimitAndMayComeAgain) {
    const size_t half = ConditionalCores::max_lits / 2;
    auto core_of = [half](int first) {
        ConditionalCore c;
        for (size_t i = 0; i < half; ++i) c.lits.push_back(first + int(i));
        return c;
    };
    const ConditionalCore a = core_of(1), b = core_of(10000000), small{{5}, {6}};
    ConditionalCores cores;
    cores.add({a, b});
    EXPECT_EQ(cores.cores().size(), 2u);  // exactly the limit
    cores.add({small});
    EXPECT_EQ(stored(cores), (std::vector<ConditionalCore>{b, small}));
    cores.add({a});  // gone, so new again; b goes for it
    EXPECT_EQ(stored(cores), (std::vector<ConditionalCore>{small, a}));
}

}  // namespace
}  // namespace keystone
