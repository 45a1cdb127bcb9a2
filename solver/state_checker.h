// Recomputes the search state from the formula and the current assignment
// and compares it with what init, flip and the weight updates maintain
// incrementally. The unit tests call it directly; a build configured with
// QUERN_CHECK_STATE=ON calls verify_search_state after every try start,
// flip and weight update (see QUERN_VERIFY_STATE), which makes a run slow
// but catches any slip of the incremental bookkeeping where it happens.
#ifndef QUERN_STATE_CHECKER_H
#define QUERN_STATE_CHECKER_H

#include <string>

namespace quern {

// Empty when the state is consistent; otherwise a description of the first
// few differences, one per line.
std::string check_search_state();

// True when v is good by its current scores.
bool is_good_variable(int v);

// Ends the process (abort, with the differences on standard error) when the
// state is not consistent.
void verify_search_state(const char* after);

#ifdef QUERN_CHECK_STATE
#define QUERN_VERIFY_STATE(after) verify_search_state(after)
#else
#define QUERN_VERIFY_STATE(after) ((void)0)
#endif

}  // namespace quern

#endif
