"""What a campaign is: its instances, solvers, seeds and limits, saved in the
result folder as campaign.json, and the list of runs they make."""

import hashlib
import json
import os
import re
import shlex
import shutil

from .store import write_atomic

PLAN_FILE = "campaign.json"
BUILTIN_SOLVERS = ("quern", "trestle", "keystone")
INSTANCE_SUFFIXES = (".cnf", ".wcnf")
COMPRESSION_SUFFIXES = (".gz", ".xz", ".lzma", ".bz2", ".zst", ".zstd")
LIST_SUFFIXES = (".txt", ".list", ".lst")

# Settings that fix what a run means; a resumed campaign must keep them.
SETTINGS_DEFAULTS = {"timeout": 300.0, "grace": 5.0, "mem_limit": None, "quern_tries": 1000,
                     "output_limit": 32}


class PlanError(Exception):
    """A problem with the command line that stops the whole campaign."""


def is_instance_name(name):
    lower = name.lower()
    for suffix in COMPRESSION_SUFFIXES:
        if lower.endswith(suffix):
            lower = lower[: -len(suffix)]
            break
    return lower.endswith(INSTANCE_SUFFIXES)


def collect_instances(operands, problems, depth=0):
    """Absolute paths of the instances named by files, folders (searched
    recursively for .cnf/.wcnf files, compressed or not) and list files
    (@FILE, or a .txt/.list/.lst file: one path a line, '#' comments, paths
    relative to the list's folder). What cannot be used goes to problems."""
    found = []
    for operand in operands:
        path = operand[1:] if operand.startswith("@") else operand
        as_list = operand.startswith("@") or (os.path.isfile(path) and path.lower().endswith(LIST_SUFFIXES))
        if as_list:
            if depth > 4:
                problems.append(f"list {path}: lists nested too deep")
                continue
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    lines = f.read().splitlines()
            except OSError as e:
                problems.append(f"cannot read the list {path}: {e.strerror}")
                continue
            base = os.path.dirname(os.path.abspath(path))
            entries = []
            for line in lines:
                line = line.strip()
                if line and not line.startswith("#"):
                    entries.append(line if os.path.isabs(line) else os.path.join(base, line))
            found += collect_instances(entries, problems, depth + 1)
        elif os.path.isdir(path):
            inside = []
            for root, dirs, files in os.walk(path):
                dirs.sort()
                inside += [os.path.join(root, f) for f in sorted(files) if is_instance_name(f)]
            if not inside:
                problems.append(f"no .cnf or .wcnf file in the folder {path}")
            found += [os.path.abspath(p) for p in inside]
        elif os.path.isfile(path):
            found.append(os.path.abspath(path))
        else:
            problems.append(f"no such instance, folder or list: {path}")
    unique, seen = [], set()
    for p in found:
        if p not in seen:
            seen.add(p)
            unique.append(p)
    return unique


def parse_seeds(text):
    """'1-5', '7', '1,3,10-12' -> sorted list of distinct ints."""
    seeds = set()
    for part in text.split(","):
        part = part.strip()
        m = re.fullmatch(r"(-?\d+)(?:-(-?\d+))?", part)
        if not m:
            raise PlanError(f"--seeds {text}: '{part}' is not a seed or a range like 1-5")
        low = int(m.group(1))
        high = int(m.group(2)) if m.group(2) is not None else low
        if high < low:
            raise PlanError(f"--seeds {text}: the range {part} is empty")
        if low < -2**31 or high >= 2**31:
            raise PlanError(f"--seeds {text}: seeds are 32-bit integers")
        if high - low >= 100000:
            raise PlanError(f"--seeds {text}: more than 100000 seeds")
        seeds.update(range(low, high + 1))
    return sorted(seeds)


def parse_solver(solver_arg):
    """A --solver value: quern, trestle, keystone, or a shell command with
    {file} in it, optionally named as NAME=COMMAND. Returns (label, entry)."""
    label = None
    command = solver_arg.strip()
    m = re.match(r"^([A-Za-z0-9_.+-]+)=(.*)$", command, re.S)
    if m and (m.group(2).strip().lower() in BUILTIN_SOLVERS or "{file}" in m.group(2)):
        label, command = m.group(1), m.group(2).strip()
    if command.lower() in BUILTIN_SOLVERS:
        kind = command.lower()
        return (label or kind), {"kind": kind}
    if "{file}" not in command:
        raise PlanError(f"unknown solver '{solver_arg}': use quern, trestle, keystone, "
                        "or a command with {file} where the instance path goes")
    try:
        words = shlex.split(command)
    except ValueError as e:
        raise PlanError(f"solver '{solver_arg}': {e}")
    program = words[0] if words else ""
    if not program or program == "{file}":
        raise PlanError(f"solver '{solver_arg}': the command names no program")
    if os.sep in program:
        if not (os.path.isfile(program) and os.access(program, os.X_OK)):
            raise PlanError(f"solver '{solver_arg}': {program} is not an executable file")
        program = os.path.abspath(program)
        command = command.replace(words[0], shlex.quote(program), 1)
    elif shutil.which(program) is None:
        raise PlanError(f"solver '{solver_arg}': no program {program} on the PATH")
    if label is None:
        label = re.sub(r"[^A-Za-z0-9_.+-]", "_", os.path.basename(program)) or "command"
    return label, {"kind": "command", "command": command}


def solver_takes_seed(entry):
    return entry["kind"] == "quern" or (entry["kind"] == "command" and "{seed}" in entry["command"])


def run_id(instance, solver, seed):
    base = re.sub(r"[^A-Za-z0-9_.-]", "_", os.path.basename(instance))[:60]
    digest = hashlib.sha1(instance.encode("utf-8", "surrogateescape")).hexdigest()[:8]
    return f"{solver}-s{seed if seed is not None else '-'}-{base}-{digest}"


def runs_of(plan):
    """Every run of the plan as dicts (id, instance, solver, seed), in order:
    instance by instance, then solver, then seed."""
    runs = []
    for instance in plan["instances"]:
        for label, entry in plan["solvers"].items():
            seeds = plan["seeds"] if solver_takes_seed(entry) else [None]
            for seed in seeds:
                runs.append({"id": run_id(instance, label, seed), "instance": instance,
                             "solver": label, "seed": seed})
    return runs


def load_plan(out_dir):
    path = os.path.join(out_dir, PLAN_FILE)
    try:
        with open(path, encoding="utf-8") as f:
            plan = json.load(f)
    except FileNotFoundError:
        return None
    except (OSError, ValueError) as e:
        raise PlanError(f"{path} cannot be read ({e}); it is not a campaign folder")
    if not isinstance(plan, dict) or plan.get("format") != 1:
        raise PlanError(f"{path} is not a campaign description")
    return plan


def save_plan(out_dir, plan):
    write_atomic(os.path.join(out_dir, PLAN_FILE), json.dumps(plan, indent=1) + "\n")


def merge_plan(old, settings, solvers, seeds, instances):
    """The plan to run: a new one, or the saved one extended by what the
    command line adds. Settings given on the command line must match the
    saved ones, so every result in a folder was made under the same limits."""
    if old is None:
        plan = {"format": 1, "settings": dict(SETTINGS_DEFAULTS), "solvers": {}, "seeds": [1], "instances": []}
        for key, value in settings.items():
            if value is not None:
                plan["settings"][key] = value
    else:
        plan = old
        for key, value in settings.items():
            if value is not None and plan["settings"].get(key) != value:
                saved = plan["settings"].get(key)
                raise PlanError(f"this folder's campaign was started with --{key.replace('_', '-')} {saved}; "
                                "use a new folder to run with other limits")
    if seeds is not None:
        plan["seeds"] = sorted(set(plan["seeds"]) | set(seeds)) if old else seeds
    for label, entry in solvers:
        known = plan["solvers"].get(label)
        if known is not None and known != entry:
            raise PlanError(f"the solver name {label} already stands for another solver in this campaign")
        plan["solvers"][label] = entry
    for instance in instances:
        if instance not in plan["instances"]:
            plan["instances"].append(instance)
    return plan
