// Adding to and removing from the indexed sets of the search state. The
// order of their members decides later choices, so every operation that
// changes them goes through these rules.
#ifndef QUERN_INDEXED_SETS_H
#define QUERN_INDEXED_SETS_H

#include "state.h"

// Falsified clause c joins the end of its unsat stack, and its weight or
// count the totals.
inline void push_unsat(int c, bool hard) {
    if (hard) {
        index_in_hardunsat_stack[c] = hardunsat_stack_fill_pointer;
        hardunsat_stack[hardunsat_stack_fill_pointer++] = c;
        hard_unsat_nb++;
    } else {
        index_in_softunsat_stack[c] = softunsat_stack_fill_pointer;
        softunsat_stack[softunsat_stack_fill_pointer++] = c;
        soft_unsat_weight += org_clause_weight[c];
    }
}

// Clause c leaves its unsat stack; the last member takes its slot.
inline void pop_unsat(int c, bool hard) {
    if (hard) {
        int last = hardunsat_stack[--hardunsat_stack_fill_pointer];
        int at = index_in_hardunsat_stack[c];
        hardunsat_stack[at] = last;
        index_in_hardunsat_stack[last] = at;
        hard_unsat_nb--;
    } else {
        int last = softunsat_stack[--softunsat_stack_fill_pointer];
        int at = index_in_softunsat_stack[c];
        softunsat_stack[at] = last;
        index_in_softunsat_stack[last] = at;
        soft_unsat_weight -= org_clause_weight[c];
    }
}

// Variable v (not a member) joins the end of goodvar_stack.
inline void push_goodvar(int v) {
    already_in_goodvar_stack[v] = 1;
    index_in_goodvar_stack[v] = goodvar_stack_fill_pointer;
    goodvar_stack[goodvar_stack_fill_pointer++] = v;
}

#endif
