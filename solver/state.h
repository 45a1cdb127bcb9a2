// Process-wide state of QUERN.
//
// Everything the solver knows lives in the variables declared here: the
// formula (read once, then read-only), the search state of the running try,
// the run parameters and the record of the best feasible assignment.
// Variables are numbered 1..num_vars (element 0 of a per-variable array
// stands for "no variable"); clauses are indexed 0..num_clauses-1.
// Weights, costs, scores and step stamps are 64-bit signed.
#ifndef QUERN_STATE_H
#define QUERN_STATE_H

#include <sys/times.h>

#include <cstddef>
#include <string>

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

// ---------------------------------------------------------------- formula
extern int num_vars;
extern int num_clauses;              // header count minus dropped entries
extern long long top_clause_weight;  // header's top weight, -1 when absent
extern int problem_weighted;         // 1 when every entry starts with a weight
extern int probtype;                 // 1..4, see build_instance
extern long long total_soft_weight;  // weights of all soft entries read

// Clause side (num_clauses + 10 elements, header count).
extern packed_lit** clause_lit;       // literals of c, then the terminator 0
extern int* clause_lit_count;         // number of literals of c
extern long long* org_clause_weight;  // weight as read (1 when unweighted)
extern int* is_hard_clause;           // org_clause_weight == top_clause_weight

// Variable side (num_vars + 10 elements).
extern packed_occ** var_lit;     // occurrences of v by increasing clause,
                                 // then the terminator occ_end
extern int* var_lit_count;       // number of occurrences of v
extern int** var_neighbor;       // variables sharing a clause with v, then 0
extern int* var_neighbor_count;  // number of neighbours of v

// Scratch of the build.
extern int* neighbor_flag;  // (+1/-1) the literals of a long entry while
                            // its repeats are found; 0 otherwise (the
                            // neighbour lists mark in bit sets of their own)
extern int* temp_lit;       // literals retained from the entry being read

// ------------------------------------------------------------ search state
// Per clause.
// What a flip reads and writes of each clause it touches, side by side so
// that one cache line holds all of it. The fields are read through the
// views below (sat_count[c] and so on), as if each were an array.
struct clause_record {
    int sat_count;      // true literals of c
    int true_vars_xor;  // xor of the variables of c's true literals: the
                        // only one when sat_count is 1
    long long weight;   // dynamic weight (hard: starts at 1 each try)
};
extern clause_record* clause_records;
extern char* clause_hard;  // is_hard(c), a byte per clause (set by start_try)

template <typename T, T clause_record::*Field>
struct clause_field_view {
    T& operator[](int c) const { return clause_records[c].*Field; }
};
inline constexpr clause_field_view<int, &clause_record::sat_count> sat_count{};
inline constexpr clause_field_view<int, &clause_record::true_vars_xor> true_vars_xor{};
inline constexpr clause_field_view<long long, &clause_record::weight> clause_weight{};
extern int* hardunsat_stack;  // falsified hard clauses
extern int* index_in_hardunsat_stack;
extern int hardunsat_stack_fill_pointer;
extern int* softunsat_stack;  // falsified soft clauses
extern int* index_in_softunsat_stack;
extern int softunsat_stack_fill_pointer;
extern int* large_weight_clauses;  // hard clauses of dynamic weight 2 or more
extern int large_weight_clauses_count;

// Per variable.
extern int* cur_soln;          // current value, 0 or 1
extern long long* hscore;      // fall of falsified hard weight if v flips
extern long long* sscore;      // fall of falsified soft weight if v flips
extern long long* time_stamp;  // step of v's last flip in this try, 0 if none
extern int* conf_change;       // configuration changed since v's last flip
extern int* hard_cscc;         // a hard clause of v changed state since its flip
extern int* goodvar_stack;     // candidate (good) variables
extern int goodvar_stack_fill_pointer;
extern int* already_in_goodvar_stack;     // 1 exactly for members of goodvar_stack
extern int* index_in_goodvar_stack;       // position of each member in goodvar_stack,
                                          // so that a flip finds the members to
                                          // drop without scanning the whole stack
extern int* goodvar_drop_positions;       // scratch of flip: positions to drop
extern int* flip_scratch_vars;            // scratch of flip: the neighbours to
                                          // look at
extern packed_occ* flip_scratch_clauses;  // scratch of flip: the occurrences
                                          // whose clause changes more than
                                          // its count
extern char* flip_touched;                // 1 exactly for the variables of
                                          // conf_change 0 and, during a flip, for
                                          // those whose scores or hard_cscc it
                                          // changed

// Kept up to date by init, flip and the weighting operations so that the
// two choices of pick_var that would otherwise scan find their variables at
// once. A member's index entry is its position, -1 for a non-member;
// greedy_candidates is unordered, conf_unsat_vars a max-heap on
// (hscore, sscore) while conf_unsat_ordered holds. Keeping the heap costs
// flips and the weighting a sift per score change of a member; doing
// without costs each stuck step a scan of the set. pick_var weighs the two
// (both counted below) every few thousand steps and switches.
extern struct falsified_summary* falsified;  // v's falsified clauses, below
extern long long unsat_literal_total;        // literals of all falsified clauses
extern int* conf_unsat_vars;                 // conf_change 1 and in a falsified clause
extern int conf_unsat_vars_count;
extern int* index_in_conf_unsat_vars;
extern bool conf_unsat_ordered;
extern long long turned_literals;    // literals of clauses turned falsified or
                                     // satisfied or raised in weight, since the
                                     // last review
extern long long stuck_scan_length;  // sizes of conf_unsat_vars at stuck steps
                                     // (by the walk: of ccmpvars), since the
                                     // last review
// The stuck path has two routes to the same answer: from falsified and
// conf_unsat_vars, or by the walk over the falsified clauses. The first
// costs every flip and weight update their upkeep, the second each stuck
// step a read of every falsified literal. While stuck_sets_live is false
// falsified is all zero, conf_unsat_vars empty and unordered, and stuck
// steps walk; pick_var weighs the two routes by the counts below every few
// thousand steps and switches (stuck_route can pin either, for tests and
// measurements).
enum stuck_route_mode { route_by_cost, route_always_sets, route_always_walk };
extern stuck_route_mode stuck_route;
extern bool stuck_sets_live;
extern long long stuck_walk_length;  // unsat_literal_total at stuck steps,
                                     // since the last review
extern long long stuck_step_count;   // stuck steps since the last review
// The members of conf_unsat_vars at the key (tracked_hscore,
// tracked_sscore), counted by the slot of their first falsified clause in
// the walk (tie_counts.h): a falsified clause's slot is its position in the
// hard stack, or soft_slot_base plus its position in the soft stack. Kept
// while ties_tracked, which needs stuck_sets_live and conf_unsat_ordered;
// otherwise every count is 0 and every tie_slot -1.
extern bool ties_tracked;
extern long long tracked_hscore;
extern long long tracked_sscore;
extern int tracked_tie_count;  // members at the key
extern int* tie_slot;          // v's slot when counted, -1 otherwise
extern int* slot_ties;         // counted variables per slot
const int tie_block_shift = 6;
extern int* block_ties;                // counted variables per block of 64 slots
extern int soft_slot_base;             // hard clauses, rounded up to a block
extern long long tracked_tie_savings;  // ties the counts spared placing (the
                                       // counts at the stuck steps they
                                       // answered), since the last review
extern int tie_counts_paused;          // reviews to go before counts may start
                                       // again (selection.cpp)
extern int tie_counts_backoff;         // the pause after the next drop of them
extern int* greedy_candidates;         // members of goodvar_stack with hscore > 0
extern int greedy_candidates_count;    // and hard_cscc 1
extern int* index_in_greedy_candidates;

// A literal by its place: whether its clause is hard in the top bit, the
// clause c in the rest of the high half, the literal's index in c in the
// low half.
inline unsigned long long literal_tag(int c, long long place, bool hard) {
    return (unsigned long long)hard << 63 | (unsigned long long)c << 32 | (unsigned long long)place;
}
inline int tag_clause(unsigned long long tag) { return int((tag >> 32) & 0x7fffffffu); }
inline bool tag_hard(unsigned long long tag) { return (tag >> 63) != 0; }
inline int tag_place(unsigned long long tag) { return int(tag & 0xffffffffu); }

// The falsified clauses of a variable, read together.
struct falsified_summary {
    unsigned long long tags;  // xor of the literal tags of v's literals in
                              // them: with one clause, its literal's tag
    int count;                // how many
};

// A clause is hard exactly when its weight as read equals the top weight.
inline bool is_hard(int c) { return org_clause_weight[c] == top_clause_weight; }

// A variable is good (a candidate) when its flip would lower the dynamic
// weight of the falsified hard clauses, or leave it and lower the cost.
inline bool is_good(int v) { return hscore[v] > 0 || (hscore[v] == 0 && sscore[v] > 0); }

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
};
extern search_statistics search_stats;

// Totals.
extern int hard_unsat_nb;            // falsified hard clauses
extern long long soft_unsat_weight;  // read weight of falsified soft clauses

// --------------------------------------------------- weighting parameters
extern float smooth_probability;
extern int large_clause_count_threshold;
extern float pacprob;  // probability of the random walk

// --------------------------------------------------- variable selection
extern int* best_array;  // scratch: candidates / tied best
extern int best_count;
extern int* ccmpvars;             // scratch: configuration-changed variables
extern int ccmpvars_count;        // their number in the last stuck step (the
                                  // walk lists them in ccmpvars)
extern int* already_in_ccmpvars;  // step that last appended v to ccmpvars
extern long long* tie_order;      // scratch: walk positions of tied variables
extern int* tie_mark;             // scratch: the step, for a tie not yet met

// --------------------------------------------------------- run parameters
extern int max_tries;           // 1000 until the argument is converted
extern unsigned int max_flips;  // step bound of every try
extern unsigned int step;       // current step of the running try
extern int hd_count_threshold;
extern float rdprob;
extern float prob;

// -------------------------------------------- record of the best assignment
extern int* best_soln;              // recorded assignment, 1..num_vars
extern int best_soln_feasible;      // 1 once something is recorded
extern long long opt_unsat_weight;  // its cost; total_soft_weight + 1 before
// The variables local_search flipped since it last recorded (each once, in
// first-flip order), so that a record copies only them; a try's first
// record copies every variable.
extern int* unrecorded_flips;
extern int unrecorded_flip_count;
extern char* is_unrecorded_flip;

extern struct tms start;  // process times when reading began
extern struct tms stop;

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
bool begin_formula(const struct wcnf_instance_header& header, std::string* why);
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
void inc_hclause_weights();
void smooth_hclause_weights();

// selection.cpp
int pick_var();
// The tied best variables of the stuck path (after the weighting update),
// into best_array in the order the walk over the falsified clauses meets
// them first; best_count, also returned, is 0 when there is none. The first
// walks the clauses; the second works from conf_unsat_vars. Both give the
// same list; pick_var takes whichever costs less.
int collect_stuck_ties_by_walk();
int collect_stuck_ties_from_sets();
// The r-th (0 <= r < best_count) of the tied best in that order, the ties
// being in best_array as collect_stuck_ties_from_sets leaves them (in any
// order, at least one): by the walk
// positions of all ties while placing them reads at most `budget` entries
// (-1: about as many as the walk until the r-th would read), else by that
// walk.
int stuck_tie_at_rank(int r, long long budget);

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

#endif
