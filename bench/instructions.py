"""Instructions per call, counted by callgrind: provlink against the floor
(bench/floor.c) on each function's common case and on the real-world corpus.

    python bench/instructions.py [--write | --check] [--build DIRECTORY]

It counts on the interpreter that runs it, with the provlink that imports
there (or the module file in DIRECTORY), under valgrind (Debian's, whose callgrind.h the marks module of
bench/callgrind_marks.c is built with). Each figure is the difference
between the counts of one loop run 100 and 1,100 times, over 1,000, so that
what the interpreter's start and the loop's set-up cost drops out. Counts
are repeatable for one build on one interpreter, whatever else the machine
is doing: --write commits them to docs/benchmark-instructions.json, and
--check fails when a case's ratio to the floor is above its ceiling
(CEILINGS). Each case's change from the committed figure is printed, so that
a rise is seen without blocking.
"""

import argparse
import json
import math
import pathlib
import platform
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
from compare import CLEAN_URL, MANIFEST, build_extension, build_floor, corpus  # noqa: E402

FIGURES = ROOT / "docs" / "benchmark-instructions.json"
CALLS = (100, 1100)

SINGLE_FIELD = "corpus, single-field entries (geometric mean)"
EVERY_ENTRY = "corpus, every entry (geometric mean)"

# The most instructions each case may take, as a multiple of the floor's.
CEILINGS = {
    "extract, one link": 1.10,
    "locate_all, one link": 1.10,
    "format, clean target": 1.03,
    "format_strict, clean target": 1.03,
    "encode_target, clean target": 1.03,
    SINGLE_FIELD: 1.15,
    EVERY_ENTRY: 1.17,
}

# Each case: the provlink function, the floor's, and the argument.
CASES = {
    "extract, one link": ("extract", "extract", [MANIFEST]),
    "locate_all, one link": ("locate_all", "locate_all", [MANIFEST]),
    "format, clean target": ("format", "format", CLEAN_URL),
    "format_strict, clean target": ("format_strict", "format", CLEAN_URL),
    "encode_target, clean target": ("encode_target", "encode_target", CLEAN_URL),
}

# Run under callgrind: each loop between a zero and a dump of the counts.
# A second copy of provlink, from another file, is loaded beside the one
# counted, as bench/ab.py loads two builds: a copy must not slow another.
DRIVER = """
import importlib, json, os, shutil, sys
sys.path[:0] = sys.argv[3:] + [sys.argv[1]]
import callgrind_marks, provlink, provlink_floor
modules = {"provlink": provlink, "floor": provlink_floor}
beside = os.path.join(sys.argv[1], "beside")
os.mkdir(beside)
shutil.copy(provlink.__file__, beside)
del sys.modules["provlink"]
sys.path.insert(0, beside)
assert importlib.import_module("provlink").__file__ != provlink.__file__
for label, module, function, argument in json.loads(sys.argv[2]):
    call = getattr(modules[module], function)
    for times in CALLS:
        call(argument)
        callgrind_marks.zero()
        for _ in range(times):
            call(argument)
        callgrind_marks.dump(f"{label}|{module}|{times}")
""".replace("CALLS", repr(CALLS))


def jobs():
    listed = [(label, provlink_name, floor_name, argument) for label, (provlink_name, floor_name, argument) in CASES.items()]
    listed += [(f"corpus {i}", "extract", "extract" if len(values) == 1 else "extract_each", values)
               for i, values in enumerate(corpus())]
    return [(label, module, name, argument) for label, ours, theirs, argument in listed
            for module, name in (("provlink", ours), ("floor", theirs))]


def count(directory, build):
    """Instructions per call of every job, by label and module; provlink from
    the directory `build`, if given."""
    out = pathlib.Path(directory) / "callgrind.out"
    command = [
        "valgrind", "--tool=callgrind", "--dump-instr=no", f"--callgrind-out-file={out}",
        sys.executable, "-c", DRIVER, str(directory), json.dumps(jobs()), *([str(build)] if build else []),
    ]
    # String hashing is seeded anew in every process; a fixed seed keeps the dicts' work the same.
    subprocess.run(command, check=True, capture_output=True, env={"PYTHONHASHSEED": "0", "PATH": "/usr/bin:/bin"})
    totals = {}
    for dump in pathlib.Path(directory).glob("callgrind.out.*"):
        text = dump.read_text()
        trigger = re.search(r"^desc: Trigger: Client Request: (.*)$", text, re.M)
        if trigger is None:
            continue
        summary = re.search(r"^(?:summary|totals): (\d+)", text, re.M)
        totals[trigger.group(1)] = int(summary.group(1))
    counts = {}
    for label, module, _, _ in jobs():
        few, many = (totals[f"{label}|{module}|{times}"] for times in CALLS)
        counts.setdefault(label, {})[module] = round((many - few) / (CALLS[1] - CALLS[0]), 1)
    return counts


def figures(counts):
    cases = {label: {**counts[label], "ratio": round(counts[label]["provlink"] / counts[label]["floor"], 4)}
             for label in CASES}
    entries = corpus()
    for label, keep in [(SINGLE_FIELD, lambda values: len(values) == 1), (EVERY_ENTRY, lambda values: True)]:
        ratios = [counts[f"corpus {i}"]["provlink"] / counts[f"corpus {i}"]["floor"]
                  for i, values in enumerate(entries) if keep(values)]
        cases[label] = {"entries": len(ratios), "ratio": round(math.exp(sum(map(math.log, ratios)) / len(ratios)), 4)}
    return {"python": platform.python_version(), "machine": platform.machine(), "cases": cases}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    action = parser.add_mutually_exclusive_group()
    action.add_argument("--write", action="store_true", help=f"write the figures to {FIGURES.relative_to(ROOT)}")
    action.add_argument("--check", action="store_true", help="fail where a ratio is above its ceiling")
    parser.add_argument("--build", type=pathlib.Path, help="a directory holding the provlink module to count")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as directory:
        build_floor(directory)
        build_extension("callgrind_marks", "callgrind_marks.c", directory)
        measured = figures(count(directory, args.build and args.build.resolve()))
    committed = json.loads(FIGURES.read_text()) if FIGURES.exists() else None
    print(f"instructions per call on CPython {measured['python']} ({measured['machine']}):")
    failed = []
    for label, case in measured["cases"].items():
        before = committed["cases"].get(label, {}).get("ratio") if committed else None
        counts = f"{case['provlink']:8.0f} {case['floor']:8.0f}" if "provlink" in case else f"{'':17}"
        change = f", {100 * (case['ratio'] / before - 1):+.1f}% from the committed {before:.3f}" if before else ""
        print(f"  {label:48} {counts}  {case['ratio']:.3f}x the floor (ceiling {CEILINGS[label]:.2f}{change})")
        if case["ratio"] > CEILINGS[label]:
            failed.append(label)
    if args.write:
        FIGURES.write_text(json.dumps(measured, indent=2) + "\n")
    if args.check:
        if failed:
            sys.exit("above the ceiling: " + ", ".join(failed))


if __name__ == "__main__":
    main()
