"""The thorough GIF mode against gifsicle -O3, in one run: total bytes over
every GIF of corpus/gif (all subfolders) and over corpus/gif/animations,
and the time of each tool as a ratio to gifsicle's (best of REPS runs,
tools interleaved, after a warm-up run; all single-threaded).

    python3 bench/thorough_gif_bench.py --cli build-release/trimvane-cli \\
        [--cli other/trimvane-cli ...] [--corpus ../shared/corpus] [--reps 3]

Several --cli give one row each, so a build before a change and one after
it are compared in the same run. Sizes are over the files every tool
wrote (trimvane-cli writes none for a file it fails on, gifsicle none for
one it refuses), as bench/run_all.sh counts them.
"""
import argparse, os, shutil, subprocess, tempfile, time

p = argparse.ArgumentParser()
p.add_argument("--cli", action="append", required=True)
p.add_argument("--corpus", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "corpus"))
p.add_argument("--reps", type=int, default=3)
a = p.parse_args()


def gifs(folder):
    found = []
    for d, _, names in os.walk(os.path.join(a.corpus, folder)):
        found += [os.path.join(d, f) for f in names if f.lower().endswith(".gif")]
    return sorted(found)


def linked(files, work):
    """The files under unique names (the tools write a result under its input's name into one folder)."""
    d = os.path.join(work, "in")
    os.makedirs(d)
    out = []
    for i, f in enumerate(files):
        link = os.path.join(d, "%04d-%s" % (i, os.path.basename(f)))
        os.symlink(os.path.abspath(f), link)
        out.append(link)
    return out


def thorough(cli):
    def go(inputs, out):
        subprocess.run([cli, "-j", "1", "--thorough", "-o", out] + inputs, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    return go


def gifsicle(inputs, out):
    for f in inputs:
        subprocess.run(["gifsicle", "-O3", f, "-o", os.path.join(out, os.path.basename(f))], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def result(f, out):
    r = os.path.join(out, os.path.basename(f))
    return r if os.path.isfile(r) else None


tools = [("trimvane-cli --thorough (%s)" % c, thorough(c)) for c in a.cli] + [("gifsicle -O3", gifsicle)]
work = tempfile.mkdtemp()
try:
    inputs = linked(gifs("gif"), work)
    anim = [f for f in inputs if "/animations/" in os.path.realpath(f)]
    times = {n: [] for n, _ in tools}
    outs = {}
    for rep in range(a.reps + 1):  # run 0 warms the page cache
        for i, (name, tool) in enumerate(tools):
            out = os.path.join(work, "out%d" % i)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            start = time.perf_counter()
            tool(inputs, out)
            if rep:
                times[name].append(time.perf_counter() - start)
            outs[name] = out
    common = [f for f in inputs if all(result(f, outs[n]) for n, _ in tools)]
    peer_time = min(times["gifsicle -O3"])
    print("%d GIFs (%d animations); %d written by every tool; best of %d runs, -j 1" % (
        len(inputs), len(anim), len(common), a.reps))
    fmt = "%-60s %12s %8s %12s %8s %8s"
    print(fmt % ("tool", "all bytes", "/ -O3", "anim bytes", "/ -O3", "time/-O3"))
    sizes = {}
    for name, _ in tools:
        def total(files):
            return sum(os.path.getsize(result(f, outs[name])) for f in files)
        sizes[name] = (total(common), total([f for f in common if f in anim]))
    peer = sizes["gifsicle -O3"]
    for name, _ in tools:
        s = sizes[name]
        print(fmt % (name, "{:,}".format(s[0]), "%.4f" % (s[0] / peer[0]), "{:,}".format(s[1]),
                     "%.4f" % (s[1] / peer[1]), "%.2f" % (min(times[name]) / peer_time)))
    print("sources: %s bytes, animations %s" % ("{:,}".format(sum(os.path.getsize(f) for f in common)),
                                               "{:,}".format(sum(os.path.getsize(f) for f in common if f in anim))))
finally:
    shutil.rmtree(work, ignore_errors=True)
