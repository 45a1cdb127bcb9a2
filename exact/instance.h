// The MaxSAT instance as the exact solver sees it: hard clauses, weighted
// soft clauses, and what reading the file already settled (empty clauses).
#ifndef KEYSTONE_INSTANCE_H
#define KEYSTONE_INSTANCE_H

#include <csignal>
#include <cstdint>
#include <optional>
#include <climits>
#include <string>
#include <vector>

#include "instance_reader.h"

namespace keystone {

using Weight = std::int64_t;

// A clause as a list of DIMACS literals: k is variable k, -k its negation.
using Clause = std::vector<int>;

struct SoftClause {
    Weight weight = 0;  // always > 0
    Clause lits;        // never empty, no repeated literal, no tautology
};

// An assignment: values[v] is 0 or 1 for v = 1..num_vars; values[0] unused.
using Assignment = std::vector<char>;

struct Instance {
    int num_vars = 0;
    // The largest variable that occurs in a kept clause. The variables above
    // it constrain nothing and cost nothing (they are printed as 0), so the
    // search structures are sized by it: a header may declare far more
    // variables than its clauses use.
    int used_vars = 0;
    std::vector<Clause> hard;      // no repeated literal, no tautology; may be empty
    std::vector<SoftClause> soft;  // see SoftClause
    Weight fixed_cost = 0;         // total weight of empty soft clauses
    bool has_empty_hard = false;   // an empty hard clause: no assignment is feasible
    Weight total_soft_weight = 0;  // sum of every soft entry's weight as read

    // Cost of an assignment over the soft clauses (fixed cost included), or
    // nothing when it falsifies a hard clause. values.size() must be
    // num_vars + 1.
    std::optional<Weight> cost_of(const Assignment& values) const;
    // The same over the soft clauses alone, the hard ones taken as held.
    Weight soft_cost_of(const Assignment& values) const;
};

// The instance over the variables that its clauses use, renumbered 1..k in
// increasing order, when those are few and far between among the numbers
// up to the largest one (a tiny file that names variable 100,000,000): the
// search's structures cost some hundred bytes for every variable number up
// to the largest. Otherwise the instance itself. Costs are the same in both
// numberings.
class CompactedInstance {
public:
    explicit CompactedInstance(const Instance& original);
    const Instance& get() const { return compacted_ ? *compacted_ : original_; }
    // An assignment of the original variables in the numbering of get(),
    // and back (a variable of no clause is then 0).
    Assignment to_compact(const Assignment& values) const;
    Assignment to_original(const Assignment& values) const;

private:
    const Instance& original_;
    std::optional<Instance> compacted_;
    std::vector<int> original_var_;  // [d]: the original number of variable d >= 1
};

// Either an instance or the reason it could not be read. The reason is the
// text of one comment line without its leading "c ".
struct ReadOutcome {
    std::optional<Instance> instance;
    std::string error;
    quern::wcnf_read_status status = quern::wcnf_read_status::ok;
};

// Reads an instance file in any format the shared reader knows (old and
// 2022 WCNF, CNF, compressed); "-" is standard input. The reading is strict
// (a header other than "p cnf V C" or "p wcnf V C [TOP]", text before it or
// after the declared entries is refused) and soft weights must be positive.
// Reading ends early, with status stopped, once *stop_flag is set.
ReadOutcome read_instance_file(const std::string& path, const volatile std::sig_atomic_t* stop_flag = nullptr);
ReadOutcome read_instance_text(const std::string& text);

// Whether keystone's arrays for variables 1..vars fit in the machine's
// memory, by the rule the reader applies to files.
bool variables_fit_in_memory(long long vars);

// Why a literal cannot be taken by a solver whose variables so far go up
// to largest (0, INT_MIN, or a variable whose place in the models would
// not fit in memory); empty when it can.
std::string literal_refusal(int lit, int largest);
// The common case, decided inline: a literal of a variable already known.
inline bool literal_is_known(int lit, int largest) {
    return lit != 0 && lit != INT_MIN && (lit < 0 ? -lit : lit) <= largest;
}

}  // namespace keystone

#endif
