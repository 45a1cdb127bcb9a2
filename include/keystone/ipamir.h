/* keystone's incremental MaxSAT C interface (IPAMIR).
 *
 * The functions, their arguments and their return codes are those of the
 * interface's own header, so an application compiled against that header
 * links with this library unchanged. A solver is in one of the states
 * INPUT, SAT, OPTIMAL, UNSAT or ERROR:
 *
 *   ipamir_init          -> INPUT
 *   ipamir_add_hard      INPUT|SAT|OPTIMAL|UNSAT -> INPUT
 *   ipamir_add_soft_lit  INPUT|SAT|OPTIMAL|UNSAT -> INPUT
 *   ipamir_assume        INPUT|SAT|OPTIMAL|UNSAT -> INPUT
 *   ipamir_solve         returns 0 (stopped, no solution: INPUT),
 *                        10 (stopped with a solution: SAT),
 *                        20 (no solution exists: UNSAT),
 *                        30 (optimum: OPTIMAL), 40 (ERROR)
 *   ipamir_val_obj       SAT|OPTIMAL, unchanged
 *   ipamir_val_lit       SAT|OPTIMAL, unchanged
 *   ipamir_set_terminate any state, unchanged
 *
 * ipamir_val_obj and ipamir_val_lit also answer in INPUT when the last
 * solve found a solution and only additions came since (an application may
 * read the solution while it adds the clause that blocks it): they answer
 * from that solution, its objective as it was when it was found.
 *
 * Any other call the interface does not allow (a value asked for when the
 * last solve found no solution, a literal 0 or INT32_MIN where a literal is
 * due, a solve while a hard clause is still open, a weight or a sum of
 * weights above 2^63 - 1) puts the solver in ERROR: from then on the adding
 * functions do nothing, ipamir_solve returns 40, ipamir_val_obj returns 0
 * and ipamir_val_lit returns 0. Only ipamir_release leaves ERROR. No call
 * ever ends the process or writes anything. A null solver pointer is taken
 * as a solver in ERROR (ipamir_release ignores it).
 *
 * Solvers are independent: several may be used at once from different
 * threads, one thread per solver at a time.
 */
#ifndef KEYSTONE_IPAMIR_H
#define KEYSTONE_IPAMIR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* "keystone " followed by the library's version. */
const char* ipamir_signature(void);

/* A new solver in state INPUT, or NULL when memory runs out. */
void* ipamir_init(void);

/* Frees the solver; it is not to be used afterwards. */
void ipamir_release(void* solver);

/* Adds lit to the hard clause being built, or ends that clause with 0. */
void ipamir_add_hard(void* solver, int32_t lit_or_zero);

/* A solution that sets lit true pays weight. Declaring lit again replaces
 * its weight; weight 0 takes lit out of the objective. */
void ipamir_add_soft_lit(void* solver, int32_t lit, uint64_t weight);

/* lit holds in the next call of ipamir_solve only. */
void ipamir_assume(void* solver, int32_t lit);

/* Solves under the assumptions made since the last solve, then forgets
 * them. Returns 0, 10, 20, 30 or 40 as above. */
int ipamir_solve(void* solver);

/* The sum of the weights of the soft literals the solution sets true. */
uint64_t ipamir_val_obj(void* solver);

/* lit if the solution sets lit true, -lit otherwise (a variable the
 * instance never named is false). Never 0 in state SAT or OPTIMAL. */
int32_t ipamir_val_lit(void* solver, int32_t lit);

/* During each later solve, terminate(state) is called often; a non-zero
 * answer stops the search. A null terminate removes the callback. */
void ipamir_set_terminate(void* solver, void* state, int (*terminate)(void* state));

#ifdef __cplusplus
}
#endif

#endif
