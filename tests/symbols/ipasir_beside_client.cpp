// An application that links its own SAT solver beside keystone's IPAMIR
// archive: Debian's CaDiCaL, through IPASIR and through CaDiCaL's C++ class,
// for SAT problems, and keystone through IPAMIR for a MaxSAT problem, all in
// one process with the solvers alive at the same time. Exit status 0 when
// every answer is right.
#include <cadical.hpp>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "ipamir.h"

extern "C" {
const char* ipasir_signature(void);
void* ipasir_init(void);
void ipasir_release(void* solver);
void ipasir_add(void* solver, int32_t lit_or_zero);
void ipasir_assume(void* solver, int32_t lit);
int ipasir_solve(void* solver);
int32_t ipasir_val(void* solver, int32_t lit);
int ipasir_failed(void* solver, int32_t lit);
}

static int failures = 0;

static void expect(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

// Pigeons into holes: variable p * holes + h + 1 puts pigeon p into hole h.
static std::vector<std::vector<int>> pigeonhole(int pigeons, int holes) {
    std::vector<std::vector<int>> clauses;
    auto var = [holes](int p, int h) { return p * holes + h + 1; };
    for (int p = 0; p < pigeons; ++p) {
        std::vector<int> somewhere;
        for (int h = 0; h < holes; ++h) somewhere.push_back(var(p, h));
        clauses.push_back(somewhere);
    }
    for (int h = 0; h < holes; ++h)
        for (int p = 0; p < pigeons; ++p)
            for (int q = p + 1; q < pigeons; ++q) clauses.push_back({-var(p, h), -var(q, h)});
    return clauses;
}

static bool satisfied(const std::vector<std::vector<int>>& clauses, const std::vector<bool>& value) {
    for (const auto& c : clauses) {
        bool sat = false;
        for (int lit : c) sat = sat || (lit > 0 ? value[lit] : !value[-lit]);
        if (!sat) return false;
    }
    return true;
}

// Minimum-weight vertex cover of a cycle through IPAMIR: hard (i or i+1) for
// each edge, soft literal i with the vertex's weight (paid when i is in).
static const int cycle = 7;
static const uint64_t weights[cycle] = {3, 1, 4, 1, 5, 9, 2};

static uint64_t cover_optimum(unsigned forced = 0) {
    uint64_t best = UINT64_MAX;
    for (unsigned set = 0; set < 1u << cycle; ++set) {
        bool covers = (set & forced) == forced;
        uint64_t w = 0;
        for (int i = 0; i < cycle; ++i) {
            if (!(set >> i & 1u) && !(set >> ((i + 1) % cycle) & 1u)) covers = false;
            if (set >> i & 1u) w += weights[i];
        }
        if (covers && w < best) best = w;
    }
    return best;
}

int main() {
    std::printf("c ipasir: %s\nc ipamir: %s\n", ipasir_signature(), ipamir_signature());

    void* maxsat = ipamir_init();
    void* sat = ipasir_init();
    CaDiCaL::Solver direct;
    expect(maxsat && sat, "both solvers start");

    for (int i = 0; i < cycle; ++i) {
        ipamir_add_hard(maxsat, i + 1);
        ipamir_add_hard(maxsat, (i + 1) % cycle + 1);
        ipamir_add_hard(maxsat, 0);
        ipamir_add_soft_lit(maxsat, i + 1, weights[i]);
    }

    // Four pigeons, three holes: unsatisfiable; with a fourth hole open
    // through assumptions it is satisfiable.
    const auto unsat = pigeonhole(4, 3);
    for (const auto& c : unsat) {
        for (int lit : c) ipasir_add(sat, lit);
        ipasir_add(sat, 0);
    }
    expect(ipasir_solve(sat) == 20, "ipasir: 4 pigeons in 3 holes");

    const int optimum_code = ipamir_solve(maxsat);
    expect(optimum_code == 30, "ipamir: optimum found");
    expect(ipamir_val_obj(maxsat) == cover_optimum(), "ipamir: the optimum cost");
    uint64_t model_weight = 0;
    for (int i = 0; i < cycle; ++i) {
        const bool in = ipamir_val_lit(maxsat, i + 1) > 0;
        const bool next = ipamir_val_lit(maxsat, (i + 1) % cycle + 1) > 0;
        expect(in || next, "ipamir: the model covers every edge");
        if (in) model_weight += weights[i];
    }
    expect(model_weight == cover_optimum(), "ipamir: the model's weight");

    // Three pigeons, three holes, with the assumption that pigeon 0 takes
    // hole 2: satisfiable, and the model must say so.
    void* sat2 = ipasir_init();
    const auto fits = pigeonhole(3, 3);
    for (const auto& c : fits) {
        for (int lit : c) ipasir_add(sat2, lit);
        ipasir_add(sat2, 0);
    }
    ipasir_assume(sat2, 3);
    expect(ipasir_solve(sat2) == 10, "ipasir: 3 pigeons in 3 holes");
    std::vector<bool> value(10, false);
    for (int v = 1; v <= 9; ++v) value[v] = ipasir_val(sat2, v) > 0;
    expect(value[3] && satisfied(fits, value), "ipasir: the model");
    // Pigeons 0 and 1 both in hole 0: refuted, and the assumptions are to blame.
    ipasir_assume(sat2, 1);
    ipasir_assume(sat2, 4);
    expect(ipasir_solve(sat2) == 20, "ipasir: two pigeons in one hole");
    expect(ipasir_failed(sat2, 1) || ipasir_failed(sat2, 4), "ipasir: the failed assumptions");

    // CaDiCaL's own class, as an application that uses it directly.
    for (const auto& c : fits) {
        for (int lit : c) direct.add(lit);
        direct.add(0);
    }
    direct.assume(-1);
    direct.assume(-2);
    expect(direct.solve() == 10 && direct.val(3) > 0, "CaDiCaL::Solver: pigeon 0 in hole 2");

    // The MaxSAT problem changed after the SAT calls: vertex 6 (weight 9)
    // forced in raises the optimum.
    ipamir_add_hard(maxsat, 6);
    ipamir_add_hard(maxsat, 0);
    expect(ipamir_solve(maxsat) == 30, "ipamir: optimum found again");
    const uint64_t with_six = ipamir_val_obj(maxsat);
    expect(with_six == cover_optimum(1u << 5) && ipamir_val_lit(maxsat, 6) > 0, "ipamir: the optimum with vertex 6");

    ipasir_release(sat);
    ipasir_release(sat2);
    ipamir_release(maxsat);
    std::printf("optimum %llu, with vertex 6 %llu; %d failures\n", (unsigned long long)cover_optimum(),
                (unsigned long long)with_six, failures);
    return failures == 0 ? 0 : 1;
}
