// Every tuning value of the search, derived from the instance once it is
// read. Nothing else sets them.
//
// | value                        | set to                                   | what it does                                   | used in                 |
// |------------------------------|------------------------------------------|------------------------------------------------|-------------------------|
// | max_flips                    | 500 x variables, at most 500,000         | steps of one try (the try ends at step         | local_search (driver)   |
// |                              |                                          | max_flips - 1, or earlier at cost 0)           |                         |
// | hd_count_threshold           | 6 for exactly 595 variables, else 0      | the greedy choice compares all its candidates  | pick_var (selection)    |
// |                              | (a rule kept from the tuning of one      | only while there are at most this many; above, |                         |
// |                              | benchmark family)                        | it draws two of them with probability rdprob   |                         |
// | rdprob                       | 0.6 when clauses / variables >= 1.5 (or  | probability of that two-candidate draw         | pick_var (selection)    |
// |                              | no variables), else 0                    |                                                |                         |
// | prob                         | 0.1                                      | probability of the clause-focused choice in a  | pick_var (selection)    |
// |                              |                                          | step with no greedy candidate                  |                         |
// | pacprob                      | 0.01; 0.005 when probtype is 3 and       | probability of a random walk step in a step    | pick_var (selection)    |
// |                              | 501..1000 variables                      | with no greedy candidate                       |                         |
// | smooth_probability           | 0.0001; with probtype 3: 0.01 up to 1000 | probability that a weight update smooths the   | update_hclause_weights  |
// |                              | variables, 0.0001 up to 5000, 0.001 up   | heavy hard clauses instead of raising the      | (weighting)             |
// |                              | to 30000, 0.00001 above                  | falsified ones                                 |                         |
// | large_clause_count_threshold | 10; 5 with probtype 3 up to 1000         | smoothing happens only with more heavy hard    | update_hclause_weights  |
// |                              | variables                                | clauses (dynamic weight >= 2) than this        | (weighting)             |
//
// probtype (set by the reader) is 3 for a file with a top weight whose soft
// clauses all weigh the same; the other kinds keep the defaults.
#include "state.h"

namespace quern {

void set_run_parameters() {
    max_flips = num_vars < 1000 ? (unsigned int)(500LL * num_vars) : 500000u;
    hd_count_threshold = (num_vars == 595) ? 6 : 0;
    // clauses / variables >= 1.5, with no variables counting as an infinite
    // (or, with no clauses either, undefined) ratio.
    if (num_vars == 0 || (double)num_clauses / (double)num_vars >= 1.5)
        rdprob = 0.6f;
    else
        rdprob = 0.0f;
    prob = 0.1f;
}

void set_weighting_parameters() {
    large_clause_count_threshold = 10;
    smooth_probability = 0.0001f;
    pacprob = 0.01f;
    if (probtype != 3) return;
    if (num_vars <= 500) {
        large_clause_count_threshold = 5;
        smooth_probability = 0.01f;
        pacprob = 0.01f;
    } else if (num_vars <= 1000) {
        large_clause_count_threshold = 5;
        smooth_probability = 0.01f;
        pacprob = 0.005f;
    } else if (num_vars <= 5000) {
        smooth_probability = 0.0001f;
    } else if (num_vars <= 30000) {
        smooth_probability = 0.001f;
    } else {
        smooth_probability = 0.00001f;
    }
}

}  // namespace quern
