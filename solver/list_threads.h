// Running the list builds of the formula store on several threads. The
// work is cut into parts by variable ranges; each part is computed the same
// way whichever thread runs it, so the lists never depend on the number of
// threads.
#ifndef QUERN_LIST_THREADS_H
#define QUERN_LIST_THREADS_H

#include <functional>

namespace quern {

// The cores this process may run on: those of its CPU affinity mask (a
// batch scheduler or taskset may allow fewer than the machine has), else
// what the machine reports, at least 1.
int usable_cores();

// How many parts to cut `work` units (occurrences) of list building into:
// one per usable core, one alone for small instances.
int list_build_parts(long long work);

// Runs part(0) .. part(parts - 1), each on its own thread where one can be
// started; a part whose thread does not start runs on the calling thread
// once the others are under way. Returns when all are done.
void run_list_parts(int parts, const std::function<void(int)>& part);

// Tests: build with exactly this many parts (0: as the machine allows), and
// make every thread start fail when fail_starts is set.
void set_list_build_threads_for_testing(int parts, bool fail_starts = false);

}  // namespace quern

#endif
