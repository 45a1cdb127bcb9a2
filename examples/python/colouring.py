"""Colours four regions of a map with three colours so that neighbours
differ, at the least cost of unmet wishes; then changes the problem and
solves again on the same solver object."""

import keystone_maxsat

REGIONS, COLOURS = 4, 3


def colour_var(r, c):
    """The variable "region r has colour c"."""
    return r * COLOURS + c + 1


def show(title, result):
    line = f"{title}: {result.status}"
    if result.model is not None:
        chosen = [c for r in range(REGIONS) for c in range(COLOURS) if result.model[colour_var(r, c) - 1] > 0]
        line += f", cost {result.cost}, colours {' '.join(map(str, chosen))}"
    print(line)


s = keystone_maxsat.Solver()
# Every region gets a colour, and only one.
for r in range(REGIONS):
    s.add_hard([colour_var(r, c) for c in range(COLOURS)])
    for c in range(COLOURS):
        for d in range(c + 1, COLOURS):
            s.add_hard([-colour_var(r, c), -colour_var(r, d)])
# Neighbours differ.
for a, b in [(0, 1), (0, 2), (1, 2), (2, 3)]:
    for c in range(COLOURS):
        s.add_hard([-colour_var(a, c), -colour_var(b, c)])
# Wishes: every region would like colour 0; region 3 pays 5 to miss it.
for r in range(REGIONS):
    s.add_soft([colour_var(r, 0)], 5 if r == 3 else 2)

show("first", s.solve())

# Region 3 may not have colour 0 after all: add the rule, solve again.
s.add_hard([-colour_var(3, 0)])
show("second", s.solve())

# Region 0 with colour 2, in this call only, within 10 seconds; the callback
# sees each better solution. Ctrl-C would stop the search (KeyboardInterrupt).
improvements = []
show("assumed", s.solve(assumptions=[colour_var(0, 2)], time_limit=10,
                        on_solution=lambda cost, model: improvements.append(cost)))

# Bad input raises ValueError.
try:
    s.add_soft([1], 0)
except ValueError as e:
    print(f"refused: {e}")
