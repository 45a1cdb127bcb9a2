/* An IPAMIR application in C: a small choice problem changed and solved
 * again through the interface. Four items, each with a price; at least one
 * of items 1 and 2, at least one of items 3 and 4, never both 1 and 3. It
 * prints each answer and checks it; the exit status is 0 when every answer
 * is the expected one. */
#include <stdint.h>
#include <stdio.h>

#include "ipamir.h"

static int failures = 0;

static void expect(int ok, const char* what) {
    if (!ok) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

static void add_clause(void* solver, const int32_t* lits) {
    for (; *lits != 0; ++lits) ipamir_add_hard(solver, *lits);
    ipamir_add_hard(solver, 0);
}

/* Solves, prints the answer and checks the return code and the cost. */
static int solve(void* solver, int expected_code, uint64_t expected_cost, const char* what) {
    int code = ipamir_solve(solver);
    printf("c %s: ipamir_solve returned %d\n", what, code);
    expect(code == expected_code, what);
    if (code == 30 || code == 10) {
        uint64_t cost = ipamir_val_obj(solver);
        printf("o %llu\nv", (unsigned long long)cost);
        for (int32_t item = 1; item <= 4; ++item) printf(" %d", (int)ipamir_val_lit(solver, item));
        printf("\n");
        expect(cost == expected_cost, what);
    }
    return code;
}

static int stop_at_once(void* state) {
    (void)state;
    return 1;
}

int main(void) {
    printf("c %s\n", ipamir_signature());
    void* solver = ipamir_init();
    if (solver == NULL) return 1;

    add_clause(solver, (const int32_t[]){1, 2, 0});
    add_clause(solver, (const int32_t[]){3, 4, 0});
    add_clause(solver, (const int32_t[]){-1, -3, 0});
    /* Taking item i (setting variable i true) costs its price. */
    const uint64_t price[5] = {0, 3, 2, 4, 1};
    for (int32_t item = 1; item <= 4; ++item) ipamir_add_soft_lit(solver, item, price[item]);
    solve(solver, 30, 3, "cheapest choice (items 2 and 4)");

    /* Forbid that choice: a hard clause from the values of the solution
     * (read first: adding a clause leaves state OPTIMAL). */
    int32_t blocked[5];
    for (int32_t item = 1; item <= 4; ++item) blocked[item - 1] = -ipamir_val_lit(solver, item);
    blocked[4] = 0;
    add_clause(solver, blocked);
    solve(solver, 30, 4, "next choice (items 1 and 4)");

    /* Assumptions hold for one solve only. */
    ipamir_assume(solver, -4);
    solve(solver, 30, 6, "without item 4 (items 2 and 3)");

    /* Declaring a soft literal again changes its weight; 0 makes item 3 free. */
    ipamir_add_soft_lit(solver, 3, 0);
    solve(solver, 30, 2, "item 3 free (items 2 and 3)");

    ipamir_assume(solver, 1);
    ipamir_assume(solver, 3);
    solve(solver, 20, 0, "items 1 and 3 together");

    /* A stop asked for at once: 0 without a solution, 10 with one (or 30
     * if the search ends first). */
    ipamir_set_terminate(solver, NULL, stop_at_once);
    int code = ipamir_solve(solver);
    printf("c stopped at once: ipamir_solve returned %d\n", code);
    expect(code == 0 || code == 10 || code == 30, "stopped at once");
    ipamir_set_terminate(solver, NULL, NULL);

    ipamir_release(solver);
    printf("c %s\n", failures == 0 ? "all answers as expected" : "WRONG ANSWERS");
    return failures == 0 ? 0 : 1;
}
