// Definitions of the process-wide state declared in state.h, from its lists.
#include "state.h"

namespace quern {

// Expands the lists of state.h into definitions and, in reset_state, into assignments, so a scalar
// added to a list is also reset without an edit here.
#define QUERN_DEFINE_SCALAR(type, name, initial, what) type name = initial;
#define QUERN_DEFINE_ARRAY(type, name, extent, what) type* name = nullptr;
QUERN_SCALARS(QUERN_DEFINE_SCALAR)
QUERN_ARRAYS(QUERN_DEFINE_ARRAY)

void reset_state() {
    free_memory();
#define QUERN_RESET_SCALAR(type, name, initial, what) \
    {                                                 \
        type fresh = initial;                         \
        name = fresh;                                 \
    }
    QUERN_SCALARS(QUERN_RESET_SCALAR)
}

}  // namespace quern
