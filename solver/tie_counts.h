// The members of conf_unsat_vars at one key (hscore, sscore), counted by the
// falsified clause where the walk over the falsified clauses meets each of
// them first. The stuck path wants the r-th of its tied best variables in
// that walk's order; with the counts it finds it by skipping whole blocks
// of clauses instead of placing every tie, which pays when many variables
// share the best key for many steps (unweighted instances, where thousands
// of variables sit at the same soft score).
//
// A falsified clause has a slot: its position in the hard stack, or
// soft_slot_base plus its position in the soft stack, so that slots follow
// the walk. While ties_tracked holds (only with the stuck sets kept and
// conf_unsat_vars a heap), every change of a member's scores, membership or
// falsified clauses, and every move of a clause within its stack, is
// followed by refresh_tie on the variables concerned.
#ifndef QUERN_TIE_COUNTS_H
#define QUERN_TIE_COUNTS_H

#include <cassert>

#include "state.h"

namespace quern {

// The slot of falsified clause c.
inline int falsified_clause_slot(int c) {
    return clause_hard[c] ? index_in_hardunsat_stack[c] : soft_slot_base + index_in_softunsat_stack[c];
}

// The slot of v's first falsified clause in the walk (-1 when it has none
// in the stacks).
int first_falsified_slot(int v);

// v is counted at slot (-1: not counted) from now on.
void move_tie_count(int v, int slot);

// Brings v's count in line with its membership, scores and falsified
// clauses; `moved` says that its falsified clauses, or their slots, may
// have changed since it was counted. The check of ties_tracked stays
// inline: it is all that the flips of a search without counts pay.
void refresh_tracked_tie(int v, bool moved);
inline void refresh_tie(int v, bool moved) {
    if (ties_tracked) refresh_tracked_tie(v, moved);
}

// The variables of clause c, now at another slot, are counted again.
inline void refresh_ties_of_moved_clause(int c) {
    if (!ties_tracked) return;
    for (const packed_lit* l = clause_lit[c]; *l != 0; ++l) refresh_tie(lit_var(*l), true);
}

// Starts counting at key (h, s), whose members are ties[0..n).
void track_ties(long long h, long long s, const int* ties, int n);

// Stops counting; every count returns to zero.
void untrack_ties();

// Every count zero and ties_tracked false, whatever the stacks hold, and
// the review of the counts' use starts afresh (for a try's start, when the
// stacks are built anew).
void reset_tie_counts();

// The r-th (0 <= r < tracked_tie_count) counted variable in walk order.
int tracked_tie_at(int r);

}  // namespace quern

#endif
