// The state of an IPAMIR solver, for the tests of the state machine.
#ifndef KEYSTONE_IPAMIR_STATE_H
#define KEYSTONE_IPAMIR_STATE_H

namespace keystone::ipamir {

enum class State { input, sat, optimal, unsat, error };

// The state of a solver made by ipamir_init; error for a null pointer.
State state_of(const void* solver);

const char* to_string(State state);

}  // namespace keystone::ipamir

#endif
