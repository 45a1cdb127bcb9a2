// Cores that hold only under some assumptions, kept from solve to solve: a
// core found while the caller assumed literals that its refutation used
// holds again in every later solve that assumes them all (clauses are only
// ever added). Applications that switch clauses on and off by activation
// literals solve under the same few choices again and again.
#ifndef KEYSTONE_CONDITIONAL_CORES_H
#define KEYSTONE_CONDITIONAL_CORES_H

#include <cstddef>
#include <deque>
#include <unordered_map>
#include <vector>

namespace keystone {

// A core over soft terms (or counter outputs of cores kept without
// conditions), and the assumptions it needs, both sorted.
struct ConditionalCore {
    std::vector<int> lits;
    std::vector<int> conditions;
    bool operator==(const ConditionalCore& o) const { return lits == o.lits && conditions == o.conditions; }
};

class ConditionalCores {
public:
    using Store = std::deque<ConditionalCore>;

    // Adds the cores not kept already; the oldest go once the cores hold
    // more than max_lits literals.
    void add(std::vector<ConditionalCore> found);
    const Store& cores() const { return cores_; }
    bool empty() const { return cores_.empty(); }

    static constexpr std::size_t max_lits = std::size_t(1) << 20;

private:
    static std::size_t hash(const ConditionalCore& core);
    bool kept(const ConditionalCore& core, std::size_t h) const;

    Store cores_;                                  // oldest first
    std::unordered_map<std::size_t, int> hashes_;  // hash -> cores with it
    std::size_t lits_ = 0;
};

}  // namespace keystone

#endif
