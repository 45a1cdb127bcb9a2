// Process-wide state of QUERN.
//
// Everything the solver knows lives in the variables declared here: the
// formula (read once, then read-only), the search state of the running try,
// the run parameters and the record of the best feasible assignment.
// Variables are numbered 1..num_vars (element 0 of a per-variable array
// stands for "no variable"); clauses are indexed 0..num_clauses-1.
// Weights, costs, scores and step stamps are 64-bit signed.
//
// Every variable is described once, in the lists below: an array entry is
// X(element type, name, extent, what one element holds), a scalar entry
// X(type, name, value at program start, what it holds). The lists are
// expanded into the declarations here, the definitions (state.cpp), the
// allocation, release and byte estimate of the arrays (formula_store.cpp)
// and reset_state, so none of these can miss a variable.
#ifndef QUERN_STATE_H
#define QUERN_STATE_H

#include <sys/times.h>

#include <cstddef>
#include <string>

namespace quern {

// Literals are packed in 32 bits, twice the number they name plus the
// sense (1: the variable itself, 0: its negation).
//
// In a clause's array a literal names its variable: packed_lit. The value 0
// (variable 0) ends the array.
typedef unsigned int packed_lit;
inline packed_lit pack_lit(int v, int sense) { return (unsigned)v << 1 | (unsigned)sense; }
inline int lit_var(packed_lit l) { return int(l >> 1); }
inline int lit_sense(packed_lit l) { return int(l & 1u); }

// In a variable's occurrence array an entry names the clause: packed_occ.
// The value occ_end ends the array (no clause index reaches it: indices are
// below 2^31 - 1).
typedef unsigned int packed_occ;
const packed_occ occ_end = ~0u;
inline packed_occ pack_occ(int c, int sense) { return (unsigned)c << 1 | (unsigned)sense; }
inline int occ_clause(packed_occ o) { return int(o >> 1); }
inline int occ_sense(packed_occ o) { return int(o & 1u); }

// The record the POSIX times call fills.
typedef struct tms process_times;

struct wcnf_instance_header;

// How many elements allocate_memory gives an array.
enum array_extent {
    per_var,        // num_vars + 10, indexed by variable
    per_clause,     // num_clauses + 10, from the header's count (before any entry is dropped)
    per_tie_slot,   // the slots of the tie counts (selection sets, below)
    per_tie_block,  // one per block of tie slots, and one more
};

// The falsified clauses of a variable, read together.
struct falsified_summary {
    unsigned long long tags;  // xor of the tags of v's literals in them (literal_tag)
    int count;                // how many
};

// What a flip reads and writes of each clause it touches, side by side so
// that one cache line holds all of it. The fields are read through the
// views below (sat_count[c] and so on), as if each were an array. The
// dynamic weight of a hard clause starts at 1 each try; true_vars_xor is
// the only true variable when sat_count is 1.
struct clause_record {
    int sat_count;      // true literals of c
    int true_vars_xor;  // xor of the variables of c's true literals
    long long weight;   // dynamic weight
};

// What the search did, counted for benchmarks and diagnosis; never part of
// the output.
struct search_statistics {
    long long steps;               // flips made by local_search
    long long stuck_steps;         // steps with no greedy candidate (a weight update first)
    long long weight_updates;      // update_hclause_weights calls
    long long smoothings;          // of those, the ones that smoothed
    long long sets_started;        // switches of the stuck path to the sets
    long long sets_stopped;        // switches of the stuck path to the walk
    long long tie_counts_started;  // track_ties calls
    long long buckets_started;     // orderings of conf_unsat_vars by score buckets
    long long buckets_dropped;     // of those, ended by a key outside the buckets
    long long buckets_declined;    // tries whose hscore buckets gave way to the heap
};

// The stuck path has two routes to the same answer: from falsified and
// conf_unsat_vars, or by the walk over the falsified clauses (see the
// selection sets below); stuck_route can pin either, for tests and
// measurements.
enum stuck_route_mode { route_by_cost, route_always_sets, route_always_walk };

// The tie slots are counted in blocks of 2^tie_block_shift.
const int tie_block_shift = 6;

// ---------------------------------------------------------------- formula
// num_clauses is the header's count minus the dropped entries. probtype is
// the problem kind, which chooses the weighting parameters
// (set_weighting_parameters):
//   1  weighted entries, no top weight in the header;
//   2  unweighted entries ("p cnf" without a top weight): all weigh 1;
//   3  a top weight, and every soft clause weighs the same (or none exists);
//   4  a top weight, and the soft clauses weigh differently.
// It is 0 while a file with a top weight is read, until its clauses are in.
#define QUERN_FORMULA_SCALARS(X)                                                  \
    X(int, num_vars, 0, "variables of the header")                                \
    X(int, num_clauses, 0, "clauses kept")                                        \
    X(long long, top_clause_weight, 0, "the header's top weight, -1 when absent") \
    X(int, problem_weighted, 1, "1 when every entry starts with a weight")        \
    X(int, probtype, 0, "the problem kind, 1..4")                                 \
    X(long long, total_soft_weight, 0, "weights of all soft entries read")

// The clause side, then the variable side. The scratch of the build:
// neighbor_flag marks the literals of a long entry (+1 / -1) while its
// repeats are found and is 0 otherwise (the neighbour lists mark in bit
// sets of their own).
#define QUERN_FORMULA_ARRAYS(X)                                                              \
    X(packed_lit*, clause_lit, per_clause, "literals of c, then the terminator 0")           \
    X(int, clause_lit_count, per_clause, "number of literals of c")                          \
    X(long long, org_clause_weight, per_clause, "weight as read (1 when unweighted)")        \
    X(int, is_hard_clause, per_clause, "org_clause_weight == top_clause_weight")             \
    X(packed_occ*, var_lit, per_var, "occurrences of v by increasing clause, then occ_end")  \
    X(int, var_lit_count, per_var, "number of occurrences of v")                             \
    X(int*, var_neighbor, per_var, "variables sharing a clause with v, then 0")              \
    X(int, var_neighbor_count, per_var, "number of neighbours of v")                         \
    X(int, neighbor_flag, per_var, "scratch of the build: marks of a long entry's literals") \
    X(int, temp_lit, per_var, "scratch of the build: literals retained from the entry being read")

// ------------------------------------------------------------ search state
// The falsified clauses stand in two indexed stacks (indexed_sets.h), the
// hard clauses of dynamic weight 2 or more in a list of their own.
// clause_hard is is_hard(c) a byte per clause, set by start_try.
//
// A flip (flip.cpp) looks only at the neighbours whose state may change;
// its scratch lists them (flip_scratch_vars) with the occurrences whose
// clause changes more than its count (flip_scratch_clauses), and the
// positions of the members of goodvar_stack to drop. flip_touched is 1
// exactly for the variables of conf_change 0 and, during a flip, for those
// whose scores or hard_cscc it changed. index_in_goodvar_stack lets a flip
// find the members to drop without scanning the whole stack.
#define QUERN_SEARCH_SCALARS(X)                                                     \
    X(int, hardunsat_stack_fill_pointer, 0, "falsified hard clauses in the stack")  \
    X(int, softunsat_stack_fill_pointer, 0, "falsified soft clauses in the stack")  \
    X(int, large_weight_clauses_count, 0, "members of large_weight_clauses")        \
    X(int, goodvar_stack_fill_pointer, 0, "members of goodvar_stack")               \
    X(int, hard_unsat_nb, 0, "falsified hard clauses")                              \
    X(long long, soft_unsat_weight, 0, "read weight of the falsified soft clauses") \
    X(search_statistics, search_stats, {}, "what the search did")

#define QUERN_SEARCH_ARRAYS(X)                                                                 \
    X(clause_record, clause_records, per_clause, "what a flip reads and writes of c")          \
    X(char, clause_hard, per_clause, "is_hard(c)")                                             \
    X(int, hardunsat_stack, per_clause, "falsified hard clauses")                              \
    X(int, index_in_hardunsat_stack, per_clause, "position of c in hardunsat_stack")           \
    X(int, softunsat_stack, per_clause, "falsified soft clauses")                              \
    X(int, index_in_softunsat_stack, per_clause, "position of c in softunsat_stack")           \
    X(int, large_weight_clauses, per_clause, "hard clauses of dynamic weight 2 or more")       \
    X(packed_occ, flip_scratch_clauses, per_clause, "scratch of flip: occurrences to look at") \
    X(int, cur_soln, per_var, "current value, 0 or 1")                                         \
    X(long long, hscore, per_var, "fall of the falsified hard weight if v flips")              \
    X(long long, sscore, per_var, "fall of the falsified soft weight if v flips")              \
    X(long long, time_stamp, per_var, "step of v's last flip in this try, 0 if none")          \
    X(int, conf_change, per_var, "configuration changed since v's last flip")                  \
    X(int, hard_cscc, per_var, "a hard clause of v changed state since its flip")              \
    X(int, goodvar_stack, per_var, "candidate (good) variables")                               \
    X(int, already_in_goodvar_stack, per_var, "1 exactly for members of goodvar_stack")        \
    X(int, index_in_goodvar_stack, per_var, "position of each member in goodvar_stack")        \
    X(int, goodvar_drop_positions, per_var, "scratch of flip: positions to drop")              \
    X(int, flip_scratch_vars, per_var, "scratch of flip: the neighbours to look at")           \
    X(char, flip_touched, per_var, "conf_change 0, or changed by the running flip")

// ----------------------------------------------------------- selection sets
// Kept up to date by init, flip and the weighting operations so that the
// two choices of pick_var that would otherwise scan find their variables at
// once. A member's index entry is its position, -1 for a non-member;
// greedy_candidates (members of goodvar_stack with hscore > 0 and
// hard_cscc 1) is unordered, conf_unsat_vars (conf_change 1 and in a
// falsified clause) a max-heap on (hscore, sscore) while conf_unsat_ordered
// holds. Keeping the heap costs flips and the weighting a sift per score
// change of a member; doing without costs each stuck step a scan of the
// set. pick_var weighs the two (turned_literals against stuck_scan_length)
// every review_period steps (selection_reviews.cpp) and switches.
//
// The stuck path's two routes: the sets cost every flip and weight update
// their upkeep, the walk each stuck step a read of every falsified literal.
// While stuck_sets_live is false, falsified is all zero, conf_unsat_vars
// empty and unordered, and stuck steps walk; pick_var weighs the two routes
// (turned_literals against stuck_walk_length) at the same reviews.
//
// Where the instance allows, the order is kept in score buckets instead of
// the heap, and conf_unsat_vars stays unordered: bucket k lists the members
// whose key is k - score_bucket_offset, top_score_bucket is the highest
// bucket holding any (0 when none does), and the best members are those of
// the top bucket with the highest other score. With hard clauses the key
// is hscore (the buckets cover a window of score_bucket_count values about
// the members' scores when they are filled; a member whose hscore leaves
// it sends the set back to the heap until the next review). With no hard
// clause and every soft weight 1, hscore is always 0 and the key is sscore,
// which never leaves -M..M (M the most occurrences of a variable), so the
// top bucket holds exactly the best. A score change then moves a member
// between two lists at once, where the heap sifts it, and a change of the
// other score moves nothing. score_buckets_fit says whether the instance
// allows buckets (rebuild_selection_sets decides); conf_unsat_bucketed,
// whether the order is kept in them now. Outside the buckets' use every
// list is empty. Keyed by hscore, the top bucket may hold most of the set
// (few hard clauses, most members at one hscore): bucket_scan_length
// counts the members the stuck steps read in it (bucket_moves, the moves
// between buckets), and once a review finds them above what the heap's
// upkeep would cost, the buckets are given up for the rest of the run
// (hscore_buckets_declined).
//
// The tie counts: the members of conf_unsat_vars at the key
// (tracked_hscore, tracked_sscore), counted by the slot of their first
// falsified clause in the walk (tie_counts.h). A falsified clause's slot is
// its position in the hard stack, or soft_slot_base (the hard clauses,
// rounded up to a block) plus its position in the soft stack. Kept while
// ties_tracked, which needs stuck_sets_live and conf_unsat_ordered;
// otherwise every count is 0 and every tie_slot -1. Counts dropped for
// want of use (tracked_tie_savings: the ties they spared placing) pause for
// tie_counts_paused reviews, a pause that doubles with each drop
// (tie_counts_backoff; selection_reviews.cpp).
//
// The counts since the last review: turned_literals, the literals of the
// clauses turned falsified or satisfied or raised in weight;
// stuck_scan_length, the sizes of conf_unsat_vars at stuck steps (by the
// walk: of ccmpvars); stuck_walk_length, unsat_literal_total at stuck steps.
#define QUERN_SELECTION_SCALARS(X)                                                     \
    X(long long, unsat_literal_total, 0, "literals of all falsified clauses")          \
    X(int, conf_unsat_vars_count, 0, "members of conf_unsat_vars")                     \
    X(bool, conf_unsat_ordered, false, "conf_unsat_vars is a heap, or bucketed")       \
    X(bool, score_buckets_fit, false, "the instance's scores fit the score buckets")   \
    X(bool, conf_unsat_bucketed, false, "the order is kept in score buckets")          \
    X(long long, bucket_scan_length, 0, "top-bucket members read at stuck steps")      \
    X(long long, bucket_moves, 0, "moves of members between buckets")                  \
    X(bool, hscore_buckets_declined, false, "the heap, not hscore buckets, this try")  \
    X(bool, buckets_by_sscore, false, "the buckets' key is sscore, else hscore")       \
    X(int, score_bucket_count, 0, "buckets in the arrays")                             \
    X(long long, score_bucket_offset, 0, "bucket of key 0")                            \
    X(int, top_score_bucket, 0, "highest bucket holding a member, 0 if none")          \
    X(int, greedy_candidates_count, 0, "members of greedy_candidates")                 \
    X(long long, turned_literals, 0, "literals of turned or raised clauses")           \
    X(long long, stuck_scan_length, 0, "sizes of the scanned sets at stuck steps")     \
    X(stuck_route_mode, stuck_route, route_by_cost, "the stuck path's route rule")     \
    X(bool, stuck_sets_live, true, "falsified and conf_unsat_vars are kept")           \
    X(long long, stuck_walk_length, 0, "literals the walks would read at stuck steps") \
    X(long long, stuck_step_count, 0, "stuck steps")                                   \
    X(bool, ties_tracked, false, "the tie counts are kept")                            \
    X(long long, tracked_hscore, 0, "hscore of the counted key")                       \
    X(long long, tracked_sscore, 0, "sscore of the counted key")                       \
    X(int, tracked_tie_count, 0, "members at the key")                                 \
    X(int, soft_slot_base, 0, "slot of the first soft stack position")                 \
    X(long long, tracked_tie_savings, 0, "ties the counts spared placing")             \
    X(int, tie_counts_paused, 0, "reviews to go before counts may start again")        \
    X(int, tie_counts_backoff, 0, "the pause after the next drop of the counts")

#define QUERN_SELECTION_ARRAYS(X)                                                               \
    X(falsified_summary, falsified, per_var, "v's falsified clauses")                           \
    X(int, conf_unsat_vars, per_var, "conf_change 1 and in a falsified clause")                 \
    X(int, index_in_conf_unsat_vars, per_var, "position in conf_unsat_vars, -1 if none")        \
    X(int, tie_slot, per_var, "v's slot when counted, -1 otherwise")                            \
    X(int, slot_ties, per_tie_slot, "counted variables per slot")                               \
    X(int, block_ties, per_tie_block, "counted variables per block of slots")                   \
    X(int, score_bucket_first, per_var, "first member of bucket k, 0 if none")                  \
    X(int, score_bucket_size, per_var, "members in bucket k")                                   \
    X(int, bucket_of, per_var, "the bucket of member v")                                        \
    X(int, next_in_bucket, per_var, "the member after v in its bucket, 0 if none")              \
    X(int, previous_in_bucket, per_var, "the member before v in its bucket, 0 if none")         \
    X(int, greedy_candidates, per_var, "members of goodvar_stack with hscore > 0, hard_cscc 1") \
    X(int, index_in_greedy_candidates, per_var, "position in greedy_candidates, -1 if none")

// ------------------------------------------------------ variable selection
// The tuning values (parameters.cpp) and the scratch of pick_var. The walk
// of a stuck step lists the configuration-changed variables in ccmpvars
// (ccmpvars_count of them in the last stuck step).
#define QUERN_CHOICE_SCALARS(X)                                                    \
    X(float, smooth_probability, 0.0f, "chance that a weight update smooths")      \
    X(int, large_clause_count_threshold, 0, "heavy hard clauses needed to smooth") \
    X(float, pacprob, 0.0f, "chance of the random walk")                           \
    X(int, best_count, 0, "entries of best_array")                                 \
    X(int, ccmpvars_count, 0, "entries of ccmpvars")

#define QUERN_CHOICE_ARRAYS(X)                                                                   \
    X(int, best_array, per_var, "scratch: candidates, or the tied best")                         \
    X(unsigned long long, candidate_slot_bits, per_var, "scratch: a bit per goodvar_stack slot") \
    X(int, ccmpvars, per_var, "scratch: configuration-changed variables")                        \
    X(int, already_in_ccmpvars, per_var, "step that last appended v to ccmpvars")                \
    X(long long, tie_order, per_var, "scratch: walk positions of tied variables")                \
    X(int, tie_mark, per_var, "scratch: the step, for a tie not yet met")

// --------------------------------------------------------- run parameters
#define QUERN_RUN_SCALARS(X)                                                           \
    X(int, max_tries, 1000, "tries of the run (1000 until the argument is converted)") \
    X(unsigned int, max_flips, 0u, "step bound of every try")                          \
    X(unsigned int, step, 0u, "current step of the running try")                       \
    X(int, hd_count_threshold, 0, "candidates the greedy choice compares all of")      \
    X(float, rdprob, 0.0f, "chance of the two-candidate draw")                         \
    X(float, prob, 0.0f, "chance of the clause-focused choice")

// -------------------------------------------- record of the best assignment
// The record belongs to the run and carries over from try to try. Before
// anything is recorded opt_unsat_weight is total_soft_weight + 1. The
// variables local_search flipped since it last recorded are listed (each
// once, in first-flip order), so that a record copies only them; a try's
// first record copies every variable. start and stop are the process times
// (times) when reading began and when get_runtime last asked.
#define QUERN_RECORD_SCALARS(X)                                     \
    X(int, best_soln_feasible, 0, "1 once something is recorded")   \
    X(long long, opt_unsat_weight, 0, "the record's cost")          \
    X(int, unrecorded_flip_count, 0, "entries of unrecorded_flips") \
    X(process_times, start, {}, "process times when reading began") \
    X(process_times, stop, {}, "process times at the last get_runtime")

#define QUERN_RECORD_ARRAYS(X)                                                   \
    X(int, best_soln, per_var, "recorded assignment, 1..num_vars")               \
    X(int, unrecorded_flips, per_var, "variables flipped since the last record") \
    X(char, is_unrecorded_flip, per_var, "1 exactly for the members of unrecorded_flips")

#define QUERN_SCALARS(X)       \
    QUERN_FORMULA_SCALARS(X)   \
    QUERN_SEARCH_SCALARS(X)    \
    QUERN_SELECTION_SCALARS(X) \
    QUERN_CHOICE_SCALARS(X)    \
    QUERN_RUN_SCALARS(X)       \
    QUERN_RECORD_SCALARS(X)
#define QUERN_ARRAYS(X)       \
    QUERN_FORMULA_ARRAYS(X)   \
    QUERN_SEARCH_ARRAYS(X)    \
    QUERN_SELECTION_ARRAYS(X) \
    QUERN_CHOICE_ARRAYS(X)    \
    QUERN_RECORD_ARRAYS(X)

#define QUERN_DECLARE_SCALAR(type, name, initial, what) extern type name;
#define QUERN_DECLARE_ARRAY(type, name, extent, what) extern type* name;
QUERN_SCALARS(QUERN_DECLARE_SCALAR)
QUERN_ARRAYS(QUERN_DECLARE_ARRAY)
#undef QUERN_DECLARE_SCALAR
#undef QUERN_DECLARE_ARRAY

// Elements of an array of this extent, for the counts of a header.
inline long long array_length(array_extent extent, long long vars, long long clauses) {
    const long long tie_slots = 2 * (clauses + 10) + (2 << tie_block_shift);
    switch (extent) {
    case per_var: return vars + 10;
    case per_clause: return clauses + 10;
    case per_tie_slot: return tie_slots;
    case per_tie_block: return (tie_slots >> tie_block_shift) + 1;
    }
    return 0;
}

// Bytes of all the arrays for the counts of a header (the lists, which
// grow with the clauses' lengths, aside).
long long state_array_bytes(long long vars, long long clauses);

// Every variable back to its value at program start, the arrays released.
void reset_state();

// The clause records' fields as arrays: sat_count[c] and so on.
template <typename T, T clause_record::*Field>
struct clause_field_view {
    T& operator[](int c) const { return clause_records[c].*Field; }
};
inline constexpr clause_field_view<int, &clause_record::sat_count> sat_count{};
inline constexpr clause_field_view<int, &clause_record::true_vars_xor> true_vars_xor{};
inline constexpr clause_field_view<long long, &clause_record::weight> clause_weight{};

// A literal by its place: whether its clause is hard in the top bit, the
// clause c in the rest of the high half, the literal's index in c in the
// low half. A variable with one falsified clause has its literal's tag in
// falsified[v].tags.
inline unsigned long long literal_tag(int c, long long place, bool hard) {
    return (unsigned long long)hard << 63 | (unsigned long long)c << 32 | (unsigned long long)place;
}
inline int tag_clause(unsigned long long tag) { return int((tag >> 32) & 0x7fffffffu); }
inline bool tag_hard(unsigned long long tag) { return (tag >> 63) != 0; }
inline int tag_place(unsigned long long tag) { return int(tag & 0xffffffffu); }

// A clause is hard exactly when its weight as read equals the top weight.
inline bool is_hard(int c) { return org_clause_weight[c] == top_clause_weight; }

// A variable is good (a candidate) when its flip would lower the dynamic
// weight of the falsified hard clauses, or leave it and lower the cost.
inline bool is_good(int v) { return hscore[v] > 0 || (hscore[v] == 0 && sscore[v] > 0); }

// ------------------------------------------------------------- operations
// formula_store.cpp
// Each building step returns false when memory runs out; free_memory then
// releases whatever was allocated.
bool allocate_memory();
bool store_clause(int c);  // from temp_lit[0..clause_lit_count[c])
bool build_occurrence_lists();
bool build_neighbor_relation();
// Both list builds, the neighbour lists built while the occurrences still
// name their clauses by their place in the clause pool (one memory load
// fewer per occurrence); the lists are the same.
enum list_build_outcome { lists_built, occurrence_lists_failed, neighbor_lists_failed };
list_build_outcome build_lists();
void free_memory();

// reader.cpp: reads the instance and builds the formula. On failure nothing
// stays allocated and *error_line is the one line to print ("c ...").
bool build_instance(const char* filename, std::string* error_line);
// The steps of build_instance after the file is open, for a consumer of the
// instance reader and for instances from memory: the header (counts, top
// weight, kind; allocates), each entry as read (repeats and tautologies
// still in), then the lists, the record's reset and the problem kind. Each
// returns false when memory runs out, with *why the message (no "c ").
bool begin_formula(const wcnf_instance_header& header, std::string* why);
bool add_clause_entry(long long weight, bool hard, const int* lits, size_t count, std::string* why);
bool end_formula(std::string* why);
int formula_entries_left();  // entries the header announced that have not come

// search_state.cpp
void init();       // a random assignment, then start_try()
void start_try();  // everything else, from cur_soln
// Recomputes falsified, unsat_literal_total, conf_unsat_vars,
// greedy_candidates and flip_touched from the assignment, the flags, the
// scores and goodvar_stack (init calls it; so must code that sets those by
// hand). falsified and conf_unsat_vars are built only while stuck_sets_live
// holds, and left zero and empty otherwise.
void rebuild_selection_sets();
// Switch the stuck path's route: build falsified and conf_unsat_vars (as an
// unordered set) in one pass over the falsified clauses, or clear them in
// one such pass.
void start_stuck_sets();
void stop_stuck_sets();

// flip.cpp
void flip(int v);

// weighting.cpp
void set_weighting_parameters();  // parameters.cpp
void update_hclause_weights();
// The same update, where it increases also listing in ccmpvars the
// configuration-changed variables of the falsified hard clauses, in walk
// order (as collect_stuck_ties_by_walk begins); true when it did so, false
// when it smoothed.
bool update_hclause_weights_collecting();
void inc_hclause_weights();
void smooth_hclause_weights();

// selection.cpp
int pick_var();

// stuck_ties.cpp
// The tied best variables of the stuck path (after the weighting update),
// into best_array in the order the walk over the falsified clauses meets
// them first; best_count, also returned, is 0 when there is none. The first
// walks the clauses (hard_listed: update_hclause_weights_collecting has
// already listed the hard stack's part of ccmpvars); the second works from
// conf_unsat_vars. Both give the same list; pick_var takes whichever costs
// less.
int collect_stuck_ties_by_walk(bool hard_listed = false);
int collect_stuck_ties_from_sets();
// The tied best of conf_unsat_vars into best_array (best_count of them), in
// no particular order; ccmpvars is its scratch.
void collect_best_of_conf_unsat();
// The r-th (0 <= r < best_count) of the tied best in that order, the ties
// being in best_array as collect_best_of_conf_unsat or
// collect_stuck_ties_from_sets leaves them (in any order, at least one):
// by the walk positions of all ties while placing them reads at most
// `budget` entries (-1: about as many as the walk until the r-th would
// read), else by that walk.
int stuck_tie_at_rank(int r, long long budget);

// selection_reviews.cpp
// pick_var reviews how it keeps the selection sets (the stuck route, the
// order of conf_unsat_vars, the tie counts) once every review_period steps,
// from what they cost and saved since the last review, and starts the
// counts of the next period.
const unsigned int review_period = 4096;
void review_selection_sets();

// driver.cpp
void set_run_parameters();  // parameters.cpp
void local_search(unsigned int bound);
// The same step loop, which a feasible assignment of cost at most target
// also ends, and stop(context) returning true (asked every
// engine_stop_period steps when stop is given). local_search(bound) is
// local_search_until(bound, engine_no_target, nullptr, nullptr).
void local_search_until(unsigned int bound, long long target, bool (*stop)(void*), void* context);
void print_result_line(int try_number);
double get_runtime();
void print_best_solution();
int verify_sol();

}  // namespace quern

#endif
