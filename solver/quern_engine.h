// QUERN's search engine as a component: the one way in for QUERN's own
// main and for a program that runs the search in process (keystone takes
// upper bounds from it).
//
// The engine is QUERN itself, process-wide state and all (state.h), so a
// process holds one instance at a time. A program with several threads
// claims the engine first (engine_claim) and leaves it alone when the claim
// fails; QUERN's main, alone in its process, need not.
//
// A session: load an instance (from a file, or clause by clause from
// memory), seed the generator, run tries, read the record of the best
// feasible assignment between them, release.
#ifndef QUERN_ENGINE_H
#define QUERN_ENGINE_H

#include <climits>
#include <cstddef>
#include <string>

namespace quern {

// ------------------------------------------------------------- ownership
// True for the one caller that gets the engine, until it calls
// engine_unclaim; false while another holds it. Safe from any thread.
bool engine_claim();
void engine_unclaim();
// Whether some caller holds the engine now (a hint: it may change at once).
bool engine_claimed();

// ---------------------------------------------------------------- loading
// Reads the instance file at path, as QUERN's command line names it. On
// failure nothing stays allocated and *error_line is the one line to print
// ("c ...").
bool engine_load_file(const char* path, std::string* error_line);

// The same from memory: the counts and top weight of a header, then every
// entry in order (a clause is hard exactly when its weight equals
// top_weight; repeated literals and tautologies are handled as in a file),
// then the end. Such an instance always has a top weight, so it is
// classified as a file with one would be. On failure *why says what ran
// out (no "c "); engine_release then releases what was allocated.
bool engine_begin_load(int num_vars, int num_clauses, long long top_weight, std::string* why);
bool engine_load_clause(long long weight, const int* lits, size_t count, std::string* why);
bool engine_end_load(std::string* why);

// Seeds the search's random numbers (as srand does).
void engine_seed(unsigned int seed);

// ------------------------------------------------------------------ tries
// What ends a try besides its step bound: a feasible assignment of cost 0
// always does; one of cost at most target does too (engine_no_target: only
// cost 0), and so does stop(context) returning true, asked every
// engine_stop_period steps (null: never asked).
const long long engine_no_target = LLONG_MIN;
const unsigned int engine_stop_period = 256;
struct engine_try_limits {
    unsigned int max_steps = 0;  // the try's step bound; 0: the engine's own (max_flips)
    long long target = engine_no_target;
    bool (*stop)(void* context) = nullptr;
    void* context = nullptr;
};

// One try: from start (start[1..num_vars], each 0 or 1) when given, else
// from a random assignment. The record of the best feasible assignment is
// updated on the way and carries over to the next try. Returns the step
// number the try ended at: the flips it made plus one.
unsigned int engine_run_try(const int* start, const engine_try_limits& limits);

// Forgets the record, so that the next try's record is its own.
void engine_forget_record();

// ----------------------------------------------------------------- record
// Whether a feasible assignment has been recorded; the recorded values
// (index 1..engine_num_vars(), each 0 or 1) and their cost.
bool engine_has_record();
const int* engine_record();
long long engine_record_cost();
int engine_num_vars();

// Releases everything loaded; the engine can load again.
void engine_release();

}  // namespace quern

#endif
