"""A small timetable: four courses, each taught in exactly one of three
time slots; a teacher teaches at most one course per slot, each slot holds
at most two courses, and the teachers' wishes are soft. Then every optimal
timetable, and the wishes that cannot all hold together (a core)."""

from keystone_maxsat import Solver, VarPool

COURSES = {"algebra": "ada", "biology": "bo", "chemistry": "bo", "drama": "ada"}
SLOTS = ["mon", "tue", "wed"]

pool = VarPool()
var = {(c, t): pool.id((c, t)) for c in COURSES for t in SLOTS}  # course c in slot t

with Solver() as s:
    for c in COURSES:
        s.add_exactly([var[c, t] for t in SLOTS], 1)  # one slot per course
    for t in SLOTS:
        s.add_atmost([var[c, t] for c in COURSES], 2)  # room for two courses a slot
        for teacher in set(COURSES.values()):
            s.add_atmost([var[c, t] for c, who in COURSES.items() if who == teacher], 1)
    # Wishes: ada would rather not teach on Monday (3 per course there),
    # bo wants chemistry on Wednesday (5).
    for c, who in COURSES.items():
        if who == "ada":
            s.add_soft([-var[c, "mon"]], 3)
    s.add_soft([var["chemistry", "wed"]], 5)

    def timetable(result):
        return ", ".join(f"{pool.obj(v)[0]} {pool.obj(v)[1]}" for v in var.values() if result.value(v))

    r = s.solve()
    print(f"best: {r.status}, cost {r.cost}: {timetable(r)}")
    optima = list(s.enumerate())
    print(f"optimal timetables: {len(optima)}, each of cost {optima[0].cost}")

    # Both of ada's courses on Monday and biology on Tuesday, in this call
    # only: no timetable does that, and the core says which assumptions clash.
    wanted = [var["algebra", "mon"], var["drama", "mon"], var["biology", "tue"]]
    r = s.solve(assumptions=wanted)
    print(f"assumed: {r.status}, core {sorted(pool.obj(v) for v in r.core)}")
