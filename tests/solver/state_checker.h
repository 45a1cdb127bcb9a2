// Recomputes the search state from the formula and the current assignment
// and compares it with what init, flip and the weight updates maintain
// incrementally.
#ifndef QUERN_STATE_CHECKER_H
#define QUERN_STATE_CHECKER_H

#include <string>

// Empty when the state is consistent; otherwise a description of the first
// few differences, one per line.
std::string check_search_state();

// True when v is good by its current scores.
bool is_good_variable(int v);

#endif
