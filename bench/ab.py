"""Two builds of provlink in one process, timed in turn: a change against main.

    python bench/ab.py OLD NEW [--rounds N]

OLD and NEW are each a built module (provlink*.so or .pyd), a directory that
holds one, or a wheel, for the interpreter that runs this. Both are loaded
into this one process, so they meet the same interpreter, the same memory
and the same load; each round times every case on one build and then on the
other, the order alternating from round to round. A case's figure is the
median over the rounds of NEW's time as a multiple of OLD's: the common
call of each function, and each real-world response of the corpus, with the
geometric mean of those. docs/performance.md says how to build main for OLD.
"""

import argparse
import importlib
import json
import math
import pathlib
import statistics
import sys
import tempfile
import time
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
MANIFEST = '<https://example.com/manifests/photo.c2pa>; rel="c2pa-manifest"'
CLEAN_URL = "https://example.com/manifests/photo.c2pa"
BATCH_SECONDS = 0.002
# A 480 KB value: 10,000 preload links, with a manifest link among them or not.
PRELOAD = [f"</assets/app-{i:05d}.css>; rel=preload; as=style" for i in range(10_000)]

CASES = {
    "extract, one link": ("extract", [MANIFEST]),
    "locate_all, one link": ("locate_all", [MANIFEST]),
    "format, clean target": ("format", CLEAN_URL),
    "format, spaces and non-ASCII": ("format", "https://example.com/manifests/été 2024/photo.c2pa"),
    "format_strict, clean target": ("format_strict", CLEAN_URL),
    "encode_target, clean target": ("encode_target", CLEAN_URL),
    "extract, 480 KB with a manifest": ("extract", [", ".join(PRELOAD[:5_000] + [MANIFEST] + PRELOAD[5_000:])]),
    "extract, 480 KB without one": ("extract", [", ".join(PRELOAD)]),
}


def module_file(path, scratch):
    """The module file that `path` is or holds."""
    path = pathlib.Path(path)
    if path.suffix == ".whl":
        with zipfile.ZipFile(path) as wheel:
            (name,) = [name for name in wheel.namelist() if name.startswith("provlink.") and "/" not in name]
            target = pathlib.Path(tempfile.mkdtemp(dir=scratch))
            wheel.extract(name, target)
            return target / name
    if path.is_dir():
        (found,) = [*path.glob("provlink.*.so"), *path.glob("provlink.*.pyd"), *path.glob("provlink.so")]
        return found
    return path


def load(path):
    """The module in the file `path`, imported under its own name, provlink,
    from its folder alone, and then taken out of sys.modules, so that the
    other build loads beside it."""
    sys.path.insert(0, str(pathlib.Path(path).parent))
    importlib.invalidate_caches()
    try:
        return importlib.import_module("provlink")
    finally:
        sys.path.pop(0)
        sys.modules.pop("provlink", None)


def corpus():
    with open(ROOT / "corpus" / "real-link-headers.jsonl", encoding="utf-8") as lines:
        return [json.loads(line)["values"] for line in lines]


def batch(call, argument):
    runs, start = 0, time.perf_counter()
    while time.perf_counter() - start < BATCH_SECONDS:
        call(argument)
        runs += 1
    return runs


def seconds_per_call(call, argument, runs):
    start = time.perf_counter()
    for _ in range(runs):
        call(argument)
    return (time.perf_counter() - start) / runs


def ratios(old, new, cases, rounds):
    """For each case, NEW's time as a multiple of OLD's, round by round."""
    runs = {label: batch(getattr(old, name), argument) for label, (name, argument) in cases.items()}
    found = {label: [] for label in cases}
    for round_number in range(rounds):
        for label, (name, argument) in cases.items():
            builds = (old, new) if round_number % 2 == 0 else (new, old)
            times = {build: seconds_per_call(getattr(build, name), argument, runs[label]) for build in builds}
            found[label].append(times[new] / times[old])
    return found


def geometric_mean(values):
    return math.exp(sum(map(math.log, values)) / len(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--rounds", type=int, default=31)
    args = parser.parse_args()
    scratch = tempfile.TemporaryDirectory()  # where a wheel's module is taken out to, until the end
    old, new = (load(module_file(path, scratch.name)) for path in (args.old, args.new))
    cases = dict(CASES)
    entries = corpus()
    cases.update({f"corpus {i}": ("extract", values) for i, values in enumerate(entries)})
    for label, (name, argument) in cases.items():
        if repr(getattr(old, name)(argument)) != repr(getattr(new, name)(argument)):
            sys.exit(f"the builds answer {label} differently")
    found = {label: statistics.median(values) for label, values in ratios(old, new, cases, args.rounds).items()}
    print(f"NEW's time as a multiple of OLD's, median of {args.rounds} rounds:")
    for label in CASES:
        print(f"  {label:32} {found[label]:.3f}")
    corpus_ratios = [found[f"corpus {i}"] for i in range(len(entries))]
    print(f"  {'corpus (geometric mean)':32} {geometric_mean(corpus_ratios):.3f}"
          f"   each entry: {min(corpus_ratios):.3f} to {max(corpus_ratios):.3f}")
    print("  " + " ".join(f"{ratio:.3f}" for ratio in corpus_ratios))


if __name__ == "__main__":
    main()
