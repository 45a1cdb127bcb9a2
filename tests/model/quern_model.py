#!/usr/bin/env python3
"""Reference model of the QUERN local-search solver, written for plain readability.

Usage: quern_model.py <instance> <seed> <max_tries>

Prints exactly what QUERN prints on standard output.  It uses the C library's
rand()/srand() through ctypes, so a run with the same seed consumes the same
random numbers as the C++ program.  Only well-formed instances are accepted.
"""

import ctypes
import os
import struct
import sys

CHECK = os.environ.get('QUERN_MODEL_CHECK') == '1'

_libc = ctypes.CDLL("libc.so.6")
_libc.rand.restype = ctypes.c_int
_libc.rand.argtypes = []
_libc.srand.restype = None
_libc.srand.argtypes = [ctypes.c_uint]
rand = _libc.rand


def f32(x):
    """Round a Python float to the nearest single-precision value."""
    return struct.unpack('f', struct.pack('f', x))[0]


PROB_BASE = f32(0.0000001)


def draw():
    # (rand() mod 10^7) is exact in float32 (below 2^24); the product of two
    # float32 values is exact in double, so rounding it once gives the
    # single-precision product.
    return f32(float(rand() % 10000000) * PROB_BASE)


def c_int_prefix(text):
    """The "%d" conversion: skip blanks, optional sign, digits; None if no digits."""
    s = text.lstrip(' \t\n\r\f\v')
    j = 0
    if j < len(s) and s[j] in '+-':
        j += 1
    k = j
    while k < len(s) and s[k].isdigit():
        k += 1
    if k == j:
        return None
    v = int(s[:k])
    v &= 0xFFFFFFFF
    if v >= 1 << 31:
        v -= 1 << 32
    return v


# ---------------------------------------------------------------- formula
num_vars = 0
num_clauses = 0
top_clause_weight = -1
problem_weighted = 1
probtype = 0
total_soft_weight = 0
org_clause_weight = []
clause_lit = []        # per clause: list of (var, sense)
var_lit = []           # per variable: list of (clause, sense), by clause index
var_neighbor = []      # per variable: list of neighbours


def build_instance(path):
    global num_vars, num_clauses, top_clause_weight, problem_weighted
    global probtype, total_soft_weight, org_clause_weight, clause_lit
    global var_lit, var_neighbor
    try:
        with open(path, 'rb') as fh:
            data = fh.read()
    except OSError:
        sys.stdout.write("c the input filename %s is invalid, please input the correct filename.\n" % path)
        sys.stdout.flush()
        sys.exit(255)

    pos = 0
    header = None
    while pos < len(data):
        nl = data.find(b'\n', pos)
        end = len(data) if nl < 0 else nl + 1
        line = data[pos:end]
        pos = end
        if line[:1] == b'p':
            header = line
            break
    if header is None:
        sys.stdout.write("c no header line\n")
        sys.stdout.flush()
        sys.exit(255)

    # Header: "%s %s %d %d %lld"; count how many fields convert.
    fields = header.split()
    converted = min(len(fields), 2)
    fmt = fields[1] if len(fields) >= 2 else b''
    nums = []
    if converted == 2:
        for t in fields[2:5]:
            v = c_int_prefix(t.decode())
            if v is None:
                break
            nums.append(int(t) if len(nums) == 2 else v)
    converted += len(nums)
    nv = nums[0] if len(nums) >= 1 else 0
    nc = nums[1] if len(nums) >= 2 else 0
    top = nums[2] if len(nums) >= 3 else 0

    num_vars = nv
    num_clauses = nc
    probtype = 0
    problem_weighted = 1
    if converted <= 4:
        top_clause_weight = -1
        if fmt == b'cnf':
            problem_weighted = 0
            probtype = 2
        else:
            probtype = 1
    else:
        top_clause_weight = top

    tokens = iter(data[pos:].split())

    def next_int():
        return int(next(tokens))

    header_clauses = num_clauses
    org_clause_weight = [0] * (header_clauses + 10)
    clause_lit = [[] for _ in range(header_clauses + 10)]
    total_soft_weight = 0
    i = 0
    while i < num_clauses:
        if problem_weighted == 1:
            w = next_int()
        else:
            w = 1
        org_clause_weight[i] = w
        if w != top_clause_weight:
            total_soft_weight += w
        retained = []
        tautology = False
        while True:
            lit = next_int()
            if lit == 0:
                break
            if tautology:
                continue
            if lit in retained:
                continue
            if -lit in retained:
                tautology = True
                continue
            retained.append(lit)
        if tautology:
            num_clauses -= 1
            continue
        clause_lit[i] = [(abs(l), 1 if l > 0 else 0) for l in retained]
        i += 1

    var_lit = [[] for _ in range(num_vars + 10)]
    for c in range(num_clauses):
        for (v, s) in clause_lit[c]:
            var_lit[v].append((c, s))

    var_neighbor = [[] for _ in range(num_vars + 10)]
    flag = [0] * (num_vars + 10)
    for v in range(1, num_vars + 1):
        flag[v] = 1
        temp = []
        for (c, _s) in var_lit[v]:
            for (u, _t) in clause_lit[c]:
                if flag[u] == 0:
                    flag[u] = 1
                    temp.append(u)
        flag[v] = 0
        for u in temp:
            flag[u] = 0
        var_neighbor[v] = temp

    if probtype == 0:
        first = None
        probtype = 3
        for c in range(num_clauses):
            if org_clause_weight[c] != top_clause_weight:
                if first is None:
                    first = org_clause_weight[c]
                elif org_clause_weight[c] != first:
                    probtype = 4
                    break


# ---------------------------------------------------------------- search state
clause_weight = []
sat_count = []
sat_var = []
hardunsat_stack = []
index_in_hardunsat_stack = []
hardunsat_fill = 0
softunsat_stack = []
index_in_softunsat_stack = []
softunsat_fill = 0
soft_unsat_weight = 0
large_weight_clauses = []
large_weight_clauses_count = 0

cur_soln = []
hscore = []
sscore = []
time_stamp = []
conf_change = []
hard_cscc = []
already_in_goodvar_stack = []
goodvar_stack = []
goodvar_fill = 0
already_in_ccmpvars = []
best_soln = []

best_soln_feasible = 0
opt_unsat_weight = 0
step = 0

smooth_probability = 0.0
large_clause_count_threshold = 0
pacprob = 0.0
prob = 0.0
rdprob = 0.0
hd_count_threshold = 0


def allocate_search():
    global clause_weight, sat_count, sat_var, hardunsat_stack
    global index_in_hardunsat_stack, softunsat_stack, index_in_softunsat_stack
    global large_weight_clauses, cur_soln, hscore, sscore, time_stamp
    global conf_change, hard_cscc, already_in_goodvar_stack, goodvar_stack
    global already_in_ccmpvars, best_soln
    nc = num_clauses + 10
    nv = num_vars + 10
    clause_weight = [0] * nc
    sat_count = [0] * nc
    sat_var = [0] * nc
    hardunsat_stack = [0] * nc
    index_in_hardunsat_stack = [0] * nc
    softunsat_stack = [0] * nc
    index_in_softunsat_stack = [0] * nc
    large_weight_clauses = [0] * nc
    cur_soln = [0] * nv
    hscore = [0] * nv
    sscore = [0] * nv
    time_stamp = [0] * nv
    conf_change = [0] * nv
    hard_cscc = [0] * nv
    already_in_goodvar_stack = [0] * nv
    goodvar_stack = [0] * nv
    already_in_ccmpvars = [0] * nv
    best_soln = [0] * nv


def is_hard(c):
    return org_clause_weight[c] == top_clause_weight


def is_good(v):
    h = hscore[v]
    return h > 0 or (h == 0 and sscore[v] > 0)


def add_unsat(c):
    global hardunsat_fill, softunsat_fill, soft_unsat_weight
    if is_hard(c):
        index_in_hardunsat_stack[c] = hardunsat_fill
        hardunsat_stack[hardunsat_fill] = c
        hardunsat_fill += 1
    else:
        index_in_softunsat_stack[c] = softunsat_fill
        softunsat_stack[softunsat_fill] = c
        softunsat_fill += 1
        soft_unsat_weight += org_clause_weight[c]


def remove_unsat(c):
    global hardunsat_fill, softunsat_fill, soft_unsat_weight
    if is_hard(c):
        hardunsat_fill -= 1
        last = hardunsat_stack[hardunsat_fill]
        idx = index_in_hardunsat_stack[c]
        hardunsat_stack[idx] = last
        index_in_hardunsat_stack[last] = idx
    else:
        softunsat_fill -= 1
        last = softunsat_stack[softunsat_fill]
        idx = index_in_softunsat_stack[c]
        softunsat_stack[idx] = last
        index_in_softunsat_stack[last] = idx
        soft_unsat_weight -= org_clause_weight[c]


def push_goodvar(v):
    global goodvar_fill
    goodvar_stack[goodvar_fill] = v
    goodvar_fill += 1
    already_in_goodvar_stack[v] = 1


def init():
    global hardunsat_fill, softunsat_fill, soft_unsat_weight
    global large_weight_clauses_count, goodvar_fill
    soft_unsat_weight = 0
    for c in range(num_clauses):
        clause_weight[c] = 1 if is_hard(c) else org_clause_weight[c]
    for v in range(1, num_vars + 1):
        r = rand()
        cur_soln[v] = r % 2
        time_stamp[v] = 0
        hard_cscc[v] = 1
        conf_change[v] = 1
        already_in_ccmpvars[v] = 0
    hardunsat_fill = 0
    softunsat_fill = 0
    large_weight_clauses_count = 0
    for c in range(num_clauses):
        sat_count[c] = 0
        for (v, s) in clause_lit[c]:
            if cur_soln[v] == s:
                sat_count[c] += 1
                sat_var[c] = v
        if sat_count[c] == 0:
            add_unsat(c)
    for v in range(1, num_vars + 1):
        hscore[v] = 0
        sscore[v] = 0
        for (c, s) in var_lit[v]:
            w = clause_weight[c]
            score = hscore if is_hard(c) else sscore
            if sat_count[c] == 0:
                score[v] += w
            elif sat_count[c] == 1 and s == cur_soln[v]:
                score[v] -= w
    goodvar_fill = 0
    for v in range(1, num_vars + 1):
        if is_good(v):
            already_in_goodvar_stack[v] = 1
            goodvar_stack[goodvar_fill] = v
            goodvar_fill += 1
        else:
            already_in_goodvar_stack[v] = 0


def flip(v):
    global goodvar_fill
    H = hscore[v]
    S = sscore[v]
    cur_soln[v] = 1 - cur_soln[v]
    cv = cur_soln[v]
    for (c, sense) in var_lit[v]:
        w = clause_weight[c]
        hard = is_hard(c)
        score = hscore if hard else sscore
        if sense == cv:
            sat_count[c] += 1
            n = sat_count[c]
            if n == 1:
                sat_var[c] = v
                for (u, _s) in clause_lit[c]:
                    score[u] -= w
                    if hard:
                        hard_cscc[u] = 1
                remove_unsat(c)
            elif n == 2:
                score[sat_var[c]] += w
        else:
            sat_count[c] -= 1
            n = sat_count[c]
            if n == 0:
                for (u, _s) in clause_lit[c]:
                    score[u] += w
                    if hard:
                        hard_cscc[u] = 1
                add_unsat(c)
            elif n == 1:
                for (u, s) in clause_lit[c]:
                    if cur_soln[u] == s:
                        score[u] -= w
                        sat_var[c] = u
                        break
    hard_cscc[v] = 0
    hscore[v] = -H
    sscore[v] = -S

    i = goodvar_fill - 1
    while i >= 0:
        u = goodvar_stack[i]
        if not is_good(u):
            goodvar_fill -= 1
            goodvar_stack[i] = goodvar_stack[goodvar_fill]
            already_in_goodvar_stack[u] = 0
        i -= 1

    for u in var_neighbor[v]:
        conf_change[u] = 1
        if is_good(u) and already_in_goodvar_stack[u] == 0:
            push_goodvar(u)
    conf_change[v] = 0


# ---------------------------------------------------------------- weighting
def set_weighting_parameters():
    global smooth_probability, large_clause_count_threshold, pacprob
    if probtype == 3:
        if num_vars <= 500:
            large_clause_count_threshold, smooth_probability, pacprob = 5, 0.01, 0.01
        elif num_vars <= 1000:
            large_clause_count_threshold, smooth_probability, pacprob = 5, 0.01, 0.005
        elif num_vars <= 5000:
            large_clause_count_threshold, smooth_probability, pacprob = 10, 0.0001, 0.01
        elif num_vars <= 30000:
            large_clause_count_threshold, smooth_probability, pacprob = 10, 0.001, 0.01
        else:
            large_clause_count_threshold, smooth_probability, pacprob = 10, 0.00001, 0.01
    else:
        large_clause_count_threshold, smooth_probability, pacprob = 10, 0.0001, 0.01
    smooth_probability = f32(smooth_probability)
    pacprob = f32(pacprob)


def inc_hclause_weights():
    global large_weight_clauses_count
    if hardunsat_fill <= 0:
        return
    for i in range(hardunsat_fill):
        c = hardunsat_stack[i]
        clause_weight[c] += 1
        if clause_weight[c] == 2:
            large_weight_clauses[large_weight_clauses_count] = c
            large_weight_clauses_count += 1
        for (v, _s) in clause_lit[c]:
            hscore[v] += 1
            h = hscore[v]
            if (h == 1 or (h == 0 and sscore[v] > 0)) and already_in_goodvar_stack[v] == 0:
                push_goodvar(v)


def smooth_hclause_weights():
    global large_weight_clauses_count
    if large_weight_clauses_count <= 0:
        return
    i = 0
    while i < large_weight_clauses_count:
        c = large_weight_clauses[i]
        if sat_count[c] == 0:
            i += 1
            continue
        clause_weight[c] -= 1
        removed = False
        if clause_weight[c] == 1:
            large_weight_clauses_count -= 1
            large_weight_clauses[i] = large_weight_clauses[large_weight_clauses_count]
            removed = True
        if sat_count[c] == 1:
            v = sat_var[c]
            hscore[v] += 1
            h = hscore[v]
            if (h > 0 or (h == 0 and sscore[v] > 0)) and already_in_goodvar_stack[v] == 0:
                push_goodvar(v)
        if not removed:
            i += 1


def update_hclause_weights():
    d = draw()
    if smooth_probability > d and large_weight_clauses_count > large_clause_count_threshold:
        smooth_hclause_weights()
    else:
        inc_hclause_weights()


# ---------------------------------------------------------------- selection
def random_clause():
    if hardunsat_fill > 0:
        return hardunsat_stack[rand() % hardunsat_fill]
    return softunsat_stack[rand() % softunsat_fill]


def random_walk():
    c = random_clause()
    lits = clause_lit[c]
    if not lits:
        return rand() % num_vars + 1
    return lits[rand() % len(lits)][0]


def better(u, w):
    if hscore[u] != hscore[w]:
        return hscore[u] > hscore[w]
    if sscore[u] != sscore[w]:
        return sscore[u] > sscore[w]
    return time_stamp[u] < time_stamp[w]


def pick_var():
    if pacprob > draw():
        return random_walk()

    if prob > draw():
        c = random_clause()
        lits = clause_lit[c]
        if not lits:
            return rand() % num_vars + 1
        best = [lits[0][0]]
        best_s = sscore[lits[0][0]]
        for (v, _s) in lits[1:]:
            if sscore[v] > best_s:
                best = [v]
                best_s = sscore[v]
            elif sscore[v] == best_s:
                best.append(v)
        return best[rand() % len(best)]

    cands = []
    if goodvar_fill > 0:
        for i in range(goodvar_fill):
            v = goodvar_stack[i]
            if hscore[v] > 0 and hard_cscc[v] == 1:
                cands.append(v)
    if cands:
        n = len(cands)
        if n == 1:
            return cands[0]
        two = False
        if n > hd_count_threshold:
            if rdprob > draw():
                two = True
        if two:
            if n == 2:
                a, b = cands[0], cands[1]
            else:
                a = cands[rand() % n]
                b = cands[rand() % n]
                while b == a:
                    b = cands[rand() % n]
            return b if better(b, a) else a
        best = cands[0]
        for v in cands[1:]:
            if better(v, best):
                best = v
        return best

    update_hclause_weights()
    ccmp = []
    for stack, fill in ((hardunsat_stack, hardunsat_fill), (softunsat_stack, softunsat_fill)):
        for i in range(fill):
            c = stack[i]
            for (v, _s) in clause_lit[c]:
                if conf_change[v] == 1 and already_in_ccmpvars[v] != step:
                    ccmp.append(v)
                    already_in_ccmpvars[v] = step
    if ccmp:
        best = [ccmp[0]]
        bh, bs = hscore[ccmp[0]], sscore[ccmp[0]]
        for v in ccmp[1:]:
            h, s = hscore[v], sscore[v]
            if h > bh or (h == bh and s > bs):
                best = [v]
                bh, bs = h, s
            elif h == bh and s == bs:
                best.append(v)
        return best[rand() % len(best)]
    return random_walk()


# ---------------------------------------------------------------- self-check
def check_state(where):
    """Recount everything from the assignment and the weights and compare with
    the incrementally kept values (enabled by QUERN_MODEL_CHECK=1)."""
    hs = [0] * (num_vars + 10)
    ss = [0] * (num_vars + 10)
    hard_unsat = set()
    soft_unsat = set()
    soft_w = 0
    for c in range(num_clauses):
        true_vars = [v for (v, s) in clause_lit[c] if cur_soln[v] == s]
        assert sat_count[c] == len(true_vars), (where, 'sat_count', c)
        if len(true_vars) == 1:
            assert sat_var[c] == true_vars[0], (where, 'sat_var', c)
        score = hs if is_hard(c) else ss
        if not true_vars:
            (hard_unsat if is_hard(c) else soft_unsat).add(c)
            if not is_hard(c):
                soft_w += org_clause_weight[c]
            for (v, _s) in clause_lit[c]:
                score[v] += clause_weight[c]
        elif len(true_vars) == 1:
            score[true_vars[0]] -= clause_weight[c]
        if is_hard(c):
            assert clause_weight[c] >= 1, (where, 'weight', c)
        else:
            assert clause_weight[c] == org_clause_weight[c], (where, 'soft weight', c)
    assert hs[1:num_vars + 1] == hscore[1:num_vars + 1], (where, 'hscore')
    assert ss[1:num_vars + 1] == sscore[1:num_vars + 1], (where, 'sscore')
    hstack = hardunsat_stack[:hardunsat_fill]
    sstack = softunsat_stack[:softunsat_fill]
    assert sorted(hstack) == sorted(hard_unsat), (where, 'hardunsat_stack')
    assert sorted(sstack) == sorted(soft_unsat), (where, 'softunsat_stack')
    assert all(index_in_hardunsat_stack[c] == i for i, c in enumerate(hstack)), where
    assert all(index_in_softunsat_stack[c] == i for i, c in enumerate(sstack)), where
    assert soft_w == soft_unsat_weight, (where, 'soft_unsat_weight')
    good = goodvar_stack[:goodvar_fill]
    assert len(set(good)) == len(good), (where, 'goodvar duplicates')
    assert all(is_good(v) for v in good), (where, 'goodvar member not good')
    assert all(already_in_goodvar_stack[v] == (v in good) for v in range(1, num_vars + 1)), where
    heavy = large_weight_clauses[:large_weight_clauses_count]
    assert sorted(heavy) == sorted(c for c in range(num_clauses)
                                   if is_hard(c) and clause_weight[c] >= 2), (where, 'heavy')


# ---------------------------------------------------------------- driver
def local_search(bound):
    global step, best_soln_feasible, opt_unsat_weight
    step = 1
    if bound <= 1:
        return
    while True:
        if hardunsat_fill == 0:
            if soft_unsat_weight < opt_unsat_weight or best_soln_feasible == 0:
                best_soln_feasible = 1
                opt_unsat_weight = soft_unsat_weight
                for v in range(1, num_vars + 1):
                    best_soln[v] = cur_soln[v]
            if soft_unsat_weight == 0:
                return
        v = pick_var()
        if CHECK:
            check_state('pick_var')
        flip(v)
        if CHECK:
            check_state('flip')
        time_stamp[v] = step
        step += 1
        if step >= bound:
            return


def main(argv):
    global best_soln_feasible, opt_unsat_weight, hd_count_threshold
    global rdprob, prob
    if len(argv) != 4:
        sys.stdout.write("c Usage: %s <instance> <seed> <max_tries>\n" % argv[0])
        sys.stdout.flush()
        return 255
    build_instance(argv[1])
    allocate_search()
    best_soln_feasible = 0
    opt_unsat_weight = total_soft_weight + 1

    seed = c_int_prefix(argv[2])
    if seed is None:
        seed = 0
    _libc.srand(ctypes.c_uint(seed & 0xFFFFFFFF))
    max_tries = c_int_prefix(argv[3])
    if max_tries is None:
        max_tries = 1000
    max_flips = min(500 * num_vars, 500000)
    set_weighting_parameters()
    hd_count_threshold = 6 if num_vars == 595 else 0
    if num_vars == 0 or num_clauses / num_vars >= 1.5:
        rdprob = f32(0.6)
    else:
        rdprob = f32(0.0)
    prob = f32(0.1)

    out = ["# QUERN\n"]
    for i in range(1, max_tries + 1):
        init()
        if CHECK:
            check_state('init')
        local_search(max_flips)
        cost = opt_unsat_weight if opt_unsat_weight <= total_soft_weight else top_clause_weight + 1
        bits = ''.join('1' if best_soln[v] else '0' for v in range(1, num_vars + 1))
        out.append("%d 0 %d %s\n" % (i, cost, bits))
    sys.stdout.write(''.join(out))
    sys.stdout.flush()
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
