#!/bin/sh
# The thorough JPEG mode over every JPEG of the corpus at quality 75:
# trimvane-cli standard and --thorough (one process each, -j 1) against
# jpegoptim -m75 --all-progressive (the peer the mode is measured against), and
# the same with --strip-all (our results carry no details unless asked, so
# this is the like-for-like size). jpegoptim works in place: it runs on
# fresh copies in a temporary folder each time (the copying is not timed).
# It keeps a file whose result would be larger ("skipped") and keeps
# EXIF/ICC/XMP unless --strip-all; it takes truncated files with a warning
# where we refuse them. Sizes are summed over the files every tool wrote
# (ours: an output exists; jpegoptim: not [ERROR]).
#
# Prints the median CPU time (user + system of the tool's processes) and
# wall time of REPS runs (default 3, after a warm-up run), tools
# interleaved so that load from other work hits them alike, and the sizes
# with ratios. Wall times are noisy on a shared machine; the CPU times are
# the figures to compare.
#
# Usage: bench/jpeg_thorough_bench.sh [BUILD_DIR]   (REPS=n to change the count)
# Targets: thorough <= 0.96 x standard bytes, <= jpegoptim bytes,
# CPU time <= 2.5 x standard.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-release}
REPS=${REPS:-3}
CORPUS=${TRIMVANE_CORPUS:-$ROOT/../shared/corpus}
CLI=$BUILD/trimvane-cli

[ -d "$CORPUS/jpeg" ] || { echo "corpus $CORPUS/jpeg not found"; exit 1; }
command -v jpegoptim >/dev/null || { echo "jpegoptim not found (Debian package jpegoptim)"; exit 1; }
cmake --build "$BUILD" --target trimvane-cli >/dev/null
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
LOAD=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)
echo "load average before: $LOAD"

python3 - "$REPS" "$WORK" "$CLI" "$CORPUS/jpeg" <<'PY'
import os, resource, shutil, statistics, subprocess, sys, time
reps, work, cli, folder = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
inputs = sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.lower().endswith(".jpg"))

def fresh(name):
    d = os.path.join(work, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    return d

def timed(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), r.stdout.decode("utf-8", "replace")

def ours(extra):
    def go(name):
        out = fresh(name)
        wall, cpu, _ = timed([cli, "-j", "1", "-o", out, "-q", "75"] + extra + inputs)
        written = {f: os.path.join(out, os.path.basename(f)) for f in inputs
                   if os.path.isfile(os.path.join(out, os.path.basename(f)))}
        return wall, cpu, written
    return go

def jpegoptim(extra):
    def go(name):
        out = fresh(name)
        copies = []
        for f in inputs:
            c = os.path.join(out, os.path.basename(f))
            shutil.copyfile(f, c)
            copies.append(c)
        wall, cpu, text = timed(["jpegoptim", "-m75", "--all-progressive"] + extra + copies)
        failed = {line.split(" ", 1)[0] for line in text.splitlines() if "[ERROR]" in line}
        written = {f: c for f, c in zip(inputs, copies) if c not in failed}
        return wall, cpu, written
    return go

tools = [("trimvane-cli -q 75", ours([])), ("trimvane-cli -q 75 --thorough", ours(["--thorough"])),
         ("jpegoptim -m75 --all-progressive", jpegoptim([])),
         ("jpegoptim -m75 --all-progressive --strip-all", jpegoptim(["--strip-all"]))]
walls = {n: [] for n, _ in tools}
cpus = {n: [] for n, _ in tools}
written = {}
for rep in range(reps + 1):  # round 0 warms the page cache and is not counted
    for i, (name, tool) in enumerate(tools):
        wall, cpu, w = tool("out%d" % i)
        if rep:
            walls[name].append(wall)
            cpus[name].append(cpu)
        if rep == reps:
            keep = fresh("keep%d" % i)
            written[name] = {}
            for f, o in w.items():
                shutil.copyfile(o, os.path.join(keep, os.path.basename(o)))
                written[name][f] = os.path.join(keep, os.path.basename(o))

common = [f for f in inputs if all(f in written[n] for n, _ in tools)]
before = sum(os.path.getsize(f) for f in common)
size = {n: sum(os.path.getsize(written[n][f]) for f in common) for n, _ in tools}
cpu = {n: statistics.median(cpus[n]) for n, _ in tools}
wall = {n: statistics.median(walls[n]) for n, _ in tools}
std, th, jo = tools[0][0], tools[1][0], tools[2][0]
print("%d JPEG files, %d written by every tool (%d bytes); %d runs each, medians" % (len(inputs), len(common), before, reps))
fmt = "%-46s %11s %9s %9s %8s %8s %9s"
print(fmt % ("tool", "bytes", "/standard", "/jpegoptim", "cpu s", "wall s", "cpu/std"))
for n, _ in tools:
    print(fmt % (n, "{:,}".format(size[n]), "%.4f" % (size[n] / size[std]), "%.4f" % (size[n] / size[jo]),
                 "%.2f" % cpu[n], "%.2f" % wall[n], "%.2f" % (cpu[n] / cpu[std])))
left = sorted(os.path.basename(f) for f in inputs if f not in common)
if left:
    print("left out (a tool refused or could not read them): " + ", ".join(left))
print()
print("targets: thorough <= 0.96 x standard bytes: %s (%.4f); <= jpegoptim bytes: %s (%.4f); cpu <= 2.5 x standard: %s (%.2f)" % (
    "met" if size[th] <= 0.96 * size[std] else "MISSED", size[th] / size[std],
    "met" if size[th] <= size[jo] else "MISSED", size[th] / size[jo],
    "met" if cpu[th] <= 2.5 * cpu[std] else "MISSED", cpu[th] / cpu[std]))
PY
