// The one way QUERN ends after an error: the "c " line is already printed.
#include <cstdio>
#include <cstdlib>

#include "state.h"

void quit_after_error() {
    fflush(stdout);
    exit(-1);
}
