"""The mixed batch of make bench, run by two builds of trimvane-cli in one
run: the current one and a baseline (an earlier commit). Prints the median
time of each (-j 1 and -j <cores>), their ratio, and whether both wrote the
same bytes."""
import argparse, filecmp, os, shutil, statistics, subprocess, tempfile, time

p = argparse.ArgumentParser()
p.add_argument("--cli", required=True)
p.add_argument("--baseline", required=True)
p.add_argument("--corpus", required=True)
p.add_argument("--batch", type=int, default=200)
p.add_argument("--reps", type=int, default=5)
a = p.parse_args()


def files(*folders, ext):
    out = []
    for folder in folders:
        d = os.path.join(a.corpus, folder)
        if os.path.isdir(d):
            out += sorted(os.path.join(d, f) for f in os.listdir(d) if f.lower().endswith(ext))
    return out


# The same files, in the same order, as make bench's batch.
lists = [l for l in (files("jpeg", ext=".jpg"), files("bmp/photos", ext=".bmp"),
                     files("gif/animations", "gif/large-static", ext=".gif"), files("png/large", ext=".png")) if l]
pool = [l[i % len(l)] for i in range(max(len(l) for l in lists)) for l in lists]
work = tempfile.mkdtemp()
try:
    batch_dir = os.path.join(work, "batch")
    os.makedirs(batch_dir)
    batch = []
    for i in range(a.batch):
        src = pool[i % len(pool)]
        dst = os.path.join(batch_dir, "%03d-%s" % (i, os.path.basename(src)))
        shutil.copyfile(src, dst)
        batch.append(dst)
    cores = os.cpu_count() or 1
    runs = [(name, cli, jobs) for jobs in (1, cores) for name, cli in (("current", a.cli), ("baseline", a.baseline))]
    times = {(name, jobs): [] for name, _, jobs in runs}
    for rep in range(a.reps + 1):  # the first round warms the caches and is not counted
        for name, cli, jobs in runs:
            out = os.path.join(work, "%s-%d" % (name, jobs))
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            start = time.perf_counter()
            subprocess.run([cli, "-j", str(jobs), "-o", out] + batch, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            if rep:
                times[(name, jobs)].append(time.perf_counter() - start)
    print("mixed batch of %d files, median of %d runs each, interleaved; load average now %.2f" % (
        a.batch, a.reps, os.getloadavg()[0]))
    for jobs in (1, cores):
        cur = statistics.median(times[("current", jobs)])
        base = statistics.median(times[("baseline", jobs)])
        cmp = filecmp.dircmp(os.path.join(work, "current-%d" % jobs), os.path.join(work, "baseline-%d" % jobs))
        same = not cmp.left_only and not cmp.right_only and all(
            filecmp.cmp(os.path.join(cmp.left, f), os.path.join(cmp.right, f), shallow=False) for f in cmp.common_files)
        print("-j %d: current %.3f s, baseline %.3f s, current/baseline %.3f; same bytes: %s" % (
            jobs, cur, base, cur / base, same))
finally:
    shutil.rmtree(work, ignore_errors=True)
