"""The measuring half of bench/run_all.sh: runs every tool, prints the table."""
import argparse, filecmp, json, os, platform, shutil, statistics, subprocess, sys, time
from datetime import datetime, timezone

p = argparse.ArgumentParser()
p.add_argument("--cli", required=True)
p.add_argument("--corpus", required=True)
p.add_argument("--convert", required=True)
p.add_argument("--work", required=True)
p.add_argument("--reps", type=int, default=3)
p.add_argument("--batch", type=int, default=200)
p.add_argument("--batch-reps", type=int, default=1)
p.add_argument("--types", default="", help="comma-separated row types to run (default: all, and the batch)")
a = p.parse_args()
corpus, work = a.corpus, a.work


def files(*folders, ext):
    out = []
    for folder in folders:
        d = os.path.join(corpus, folder)
        if os.path.isdir(d):
            out += sorted(os.path.join(d, f) for f in os.listdir(d) if f.lower().endswith(ext))
    return out


def fresh(name):
    d = os.path.join(work, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    return d


def run(cmd, shell_input=None):
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return r.returncode


def files_tree(folder, ext):
    """Every file of the folder's tree with the extension, under names made
    unique (a link per file, numbered), since the tools write each result
    under its input's name into one folder."""
    found = []
    for d, _, names in os.walk(os.path.join(corpus, folder)):
        found += [os.path.join(d, f) for f in names if f.lower().endswith(ext)]
    links = fresh("links-" + folder.replace("/", "-"))
    out = []
    for i, f in enumerate(sorted(found)):
        link = os.path.join(links, "%04d-%s" % (i, os.path.basename(f)))
        os.symlink(f, link)
        out.append(link)
    return out


# Each tool: a function (inputs, outdir) that runs it and returns {input: output path}.
thorough_counts = {}


def ours(jobs, extra=()):
    def go(inputs, out):
        if "--thorough" in extra:
            # The report says which result each file got: counted for the notes.
            r = subprocess.run([a.cli, "-j", str(jobs), "-o", out, "--json"] + list(extra) + inputs,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            counts = {"planned": 0, "standard smaller": 0, "check failed": 0, "kept": 0, "failed": 0, "other": 0}
            try:
                for f in json.loads(r.stdout.decode("utf-8", "replace"))["files"]:
                    msg = f.get("message", "")
                    if f["status"] == "kept": counts["kept"] += 1
                    elif f["status"] == "failed": counts["failed"] += 1
                    elif "did not show" in msg: counts["check failed"] += 1
                    elif "standard result was smaller" in msg: counts["standard smaller"] += 1
                    elif msg: counts["other"] += 1
                    else: counts["planned"] += 1
            except (ValueError, KeyError):
                pass
            thorough_counts[len(inputs)] = counts
        else:
            run([a.cli, "-j", str(jobs), "-o", out] + list(extra) + inputs)
        return {f: os.path.join(out, os.path.basename(f)) for f in inputs}
    return go


def per_file(make_cmd, ext=None):
    def go(inputs, out):
        result = {}
        for f in inputs:
            target = os.path.join(out, os.path.basename(f))
            run(make_cmd(f, target))
            result[f] = target
        return result
    return go


def jpegoptim(inputs, out):
    run(["jpegoptim", "-q", "-m75", "--all-normal", "-d", out, "-o"] + inputs)
    return {f: os.path.join(out, os.path.basename(f)) for f in inputs}


def jpegoptim_progressive(inputs, out):
    run(["jpegoptim", "-q", "-m75", "--all-progressive", "-d", out, "-o"] + inputs)
    return {f: os.path.join(out, os.path.basename(f)) for f in inputs}


def optipng(inputs, out):
    run(["optipng", "-quiet", "-dir", out] + inputs)
    return {f: os.path.join(out, os.path.basename(f)) for f in inputs}


cjpeg = per_file(lambda f, t: ["sh", "-c", 'djpeg "$1" | cjpeg -quality 75 -optimize > "$2"', "sh", f, t])
# Optimal 256-colour palette (ImageMagick's own dither), written as an
# uncompressed 8-bit BMP like ours.
convert = per_file(lambda f, t: [a.convert, f, "-colors", "256", "-type", "Palette", "-compress", "None", "BMP3:" + t])
gifsicle = {lvl: per_file(lambda f, t, lvl=lvl: ["gifsicle", "-O%d" % lvl, f, "-o", t]) for lvl in (1, 2, 3)}

types = [
    ("JPEG", files("jpeg", ext=".jpg"), [("trimvane-cli -j 1", ours(1)), ("jpegoptim -m75", jpegoptim),
                                          ("djpeg|cjpeg -q75 -optimize", cjpeg)]),
    ("BMP", files("bmp/photos", ext=".bmp"), [("trimvane-cli -j 1", ours(1)),
                                               ("convert-im6.q16 -colors 256", convert)]),
    ("GIF", files("gif/animations", "gif/large-static", ext=".gif"),
     [("trimvane-cli -j 1", ours(1))] + [("gifsicle -O%d" % l, gifsicle[l]) for l in (1, 2, 3)]),
    ("PNG", files("png/large", ext=".png"), [("trimvane-cli -j 1", ours(1)), ("optipng", optipng)]),
]
# The thorough JPEG mode against the standard one and jpegoptim's
# progressive output (bench/jpeg_thorough_bench.sh has the CPU times).
types.append(("JPEGthorough", files("jpeg", ext=".jpg"),
              [("trimvane-cli --thorough -j 1", ours(1, ["--thorough"])), ("trimvane-cli -j 1", ours(1)),
               ("jpegoptim -m75 --all-progressive", jpegoptim_progressive)]))
# One PNG of 990 zTXt chunks that inflate to 7.5 MiB each, made here: the
# PNG path's check must pass over text as OptiPNG does.
text_png = os.path.join(fresh("text"), "many-ztxt.png")
subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_text_png.py"), text_png],
               check=True)
types.append(("PNGtext", [text_png], [("trimvane-cli -j 1", ours(1)), ("optipng", optipng)]))
# The thorough PNG mode (OptiPNG, then Zopfli) against zopflipng with its
# default settings (bench/png_thorough_bench.sh: every corpus PNG, with
# the lossless check).
zopflipng = per_file(lambda f, t: ["zopflipng", "-y", f, t])
types.append(("PNGthorough", files("png/large", ext=".png"),
              [("trimvane-cli --thorough -j 1", ours(1, ["--thorough"])), ("zopflipng", zopflipng)]))
# The thorough GIF mode against gifsicle's optimising levels: over every
# GIF of the corpus (conformance files included), and over the animations.
thorough = [("trimvane-cli --thorough -j 1", ours(1, ["--thorough"])), ("gifsicle -O2", gifsicle[2]),
            ("gifsicle -O3", gifsicle[3])]
types += [("GIFall", files_tree("gif", ".gif"), thorough), ("GIFanim", files_tree("gif/animations", ".gif"), thorough)]
# Animations whose changes are small beside their screen (written here by
# bench/make_sparse_gifs.py): one row type each, against gifsicle -O3.
if not a.types or any(t.startswith("GIFsp") for t in a.types.split(",")):
    sparse_dir = fresh("sparse")
    subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_sparse_gifs.py"),
                    sparse_dir], check=True, stdout=subprocess.DEVNULL)
    for name in sorted(os.listdir(sparse_dir)):
        kind = "GIFsp-" + os.path.splitext(name)[0]
        types.append((kind, [os.path.join(sparse_dir, name)], [thorough[0], thorough[2]]))
    if a.types and "GIFsparse" in a.types.split(","):
        a.types += "," + ",".join(t[0] for t in types if t[0].startswith("GIFsp-"))
if a.types:
    wanted = set(a.types.split(","))
    types = [t for t in types if t[0] in wanted]


def measure(tools, inputs, reps=None, warm=True):
    """Median wall time per tool (interleaved repetitions) and the outputs of the last run."""
    reps = reps or a.reps
    times = {name: [] for name, _ in tools}
    outputs = {}
    first = 0 if warm else 1
    for rep in range(first, reps + 1):  # round 0 warms the page cache and is not counted
        for i, (name, tool) in enumerate(tools):
            out = fresh("out%d" % i)
            start = time.perf_counter()
            outputs[name] = tool(inputs, out)
            if rep:
                times[name].append(time.perf_counter() - start)
            if rep < reps:
                continue
            # keep the last outputs: copy them aside
            keep = fresh("keep%d" % i)
            kept = {}
            for f, o in outputs[name].items():
                if os.path.isfile(o):
                    dst = os.path.join(keep, os.path.basename(o))
                    shutil.copyfile(o, dst)
                    kept[f] = dst
            outputs[name] = kept
    return {n: statistics.median(t) for n, t in times.items()}, outputs


def size(path):
    return os.path.getsize(path)


cpu = "unknown"
try:
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
except OSError:
    pass
cores = os.cpu_count() or 1
load_before = os.getloadavg()

rows = []
notes = []
for kind, inputs, tools in types:
    if not inputs:
        notes.append("%s: no corpus files, skipped" % kind)
        continue
    times, outputs = measure(tools, inputs)
    if kind.startswith("GIF") and not kind.startswith("GIFsp") and len(inputs) in thorough_counts:
        c = thorough_counts[len(inputs)]
        notes.append("%s: thorough results: %s; larger than their source: %d" % (
            kind, ", ".join("%s %d" % kv for kv in c.items()),
            sum(1 for f in inputs if f in outputs[tools[0][0]] and size(outputs[tools[0][0]][f]) > size(f))))
    # Sizes over the files every tool wrote, so all compare the same set.
    common = [f for f in inputs if all(f in outputs[n] for n, _ in tools)]
    before = sum(size(f) for f in common)
    ours_name = tools[0][0]
    ours_after = sum(size(outputs[ours_name][f]) for f in common)
    for name, _ in tools:
        after = sum(size(outputs[name][f]) for f in common)
        rows.append((kind, name, len(common), before, after, times[name],
                     None if name == ours_name else (ours_after / after if after else float("nan")),
                     None if name == ours_name else times[ours_name] / times[name]))
    missing = {n: len(inputs) - len(outputs[n]) for n, _ in tools if len(outputs[n]) < len(inputs)}
    if missing:
        notes.append("%s: %d files; files a tool refused or could not read are left out of every row: %s" % (
            kind, len(inputs), ", ".join("%s %d" % kv for kv in missing.items())))

# The generated large set: the corpus files above, copied round-robin to
# BATCH distinct names, as one mixed batch (not when only some types run).
types_for_batch = [t for t in types if t[0] in ("JPEG", "BMP", "GIF", "PNG")] if not a.types else []
lists = [inputs for _, inputs, _ in types_for_batch if inputs]
batch, btimes, same = [], {}, True
if lists:
    pool = [l[i % len(l)] for i in range(max(len(l) for l in lists)) for l in lists]
    batch_dir = fresh("batch")
    for i in range(a.batch):
        src = pool[i % len(pool)]
        dst = os.path.join(batch_dir, "%03d-%s" % (i, os.path.basename(src)))
        shutil.copyfile(src, dst)
        batch.append(dst)
    batch_tools = [("trimvane-cli -j 1", ours(1)), ("trimvane-cli -j %d" % cores, ours(cores))]
    btimes, bout = measure(batch_tools, batch, reps=a.batch_reps, warm=False)
    before = sum(size(f) for f in batch)
    one, many = batch_tools[0][0], batch_tools[1][0]
    same = len(bout[one]) == len(bout[many]) and all(
        f in bout[many] and filecmp.cmp(bout[one][f], bout[many][f], shallow=False) for f in bout[one])
    for name, _ in batch_tools:
        after = sum(size(o) for o in bout[name].values())
        rows.append(("batch", name, len(bout[name]), before, after, btimes[name], None,
                     None if name == one else btimes[one] / btimes[name]))
load_after = os.getloadavg()

print("Trimvane benchmark, %s" % datetime.now(timezone.utc).strftime("%Y-%m-%d %H:%M UTC"))
print("machine: %s" % " ".join(platform.uname()))
print("cpu: %s, %d cores; load average before %.2f %.2f %.2f, after %.2f %.2f %.2f" % (
    (cpu, cores) + tuple(load_before) + tuple(load_after)))
print("per type: median of %d runs each after a warm-up run, tools interleaved; batch: %d run(s) each;" % (a.reps, a.batch_reps))
print("sizes over the files every tool of the row's type wrote")
print()
head = ("type", "tool", "files", "bytes before", "bytes after", "saved", "time s", "ours/peer size", "ours/peer time")
kind_width = max([7] + [len(r[0]) for r in rows])
fmt = "%-" + str(kind_width) + "s %-34s %5s %13s %13s %6s %8s %14s %14s"
print(fmt % head)
for kind, name, n, b, af, t, rs, rt in rows:
    print(fmt % (kind, name, n, "{:,}".format(b), "{:,}".format(af), "%.1f%%" % (100.0 * (b - af) / b if b else 0),
                 "%.2f" % t, "-" if rs is None else "%.3f" % rs, "-" if rt is None else "%.2f" % rt))
print()
if batch:
    print("batch: %d files made from the corpus files above; -j %d speed-up %.2fx; outputs identical to -j 1: %s" % (
        len(batch), cores, btimes[one] / btimes[many], "yes" if same else "NO"))
print("GIFall: every GIF of the corpus; GIFanim: its animations; both with the thorough mode (--thorough).")
print("GIFsp-*: generated animations with small changes on large screens (bench/make_sparse_gifs.py), --thorough.")
print("PNGtext: one generated PNG of 990 zTXt chunks that inflate to 7.5 MiB each (bench/make_text_png.py).")
print("ours/peer size < 1: our files are smaller; ours/peer time < 1: we are faster.")
if batch:
    print("For the batch rows, ours/peer time is the speed-up of -j %d over -j 1." % cores)
for n in notes:
    print("note: " + n)
