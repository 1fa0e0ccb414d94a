"""The body of bench/largest.sh: makes the two trees on the mounted volume, runs the interleaved rounds and prints
the figures. Usage: largest.py BRIMWARN.EXE VOLUME ROUNDS"""
import json
import os
import statistics
import subprocess
import sys
import tempfile

EXE, VOLUME, ROUNDS = sys.argv[1], sys.argv[2], int(sys.argv[3])
BLOCK = 4096


def make_big(root):
    """One million files in 100,000 leaf folders (100 x 10 x 100, ten files each). The first file of every tenth
    leaf holds 1 to 4 blocks, by its top folder, so that the top folders differ; every top folder also holds a file
    with two links."""
    os.mkdir(root)
    for t in range(100):
        top = os.path.join(root, "t%02d" % t)
        os.mkdir(top)
        with open(os.path.join(top, "linked"), "wb") as f:
            f.write(b"l" * BLOCK * (1 + t % 3))
        os.link(os.path.join(top, "linked"), os.path.join(top, "linked-again"))
        for s in range(10):
            middle = os.path.join(top, "s%d" % s)
            os.mkdir(middle)
            for leaf_number in range(100):
                leaf = os.path.join(middle, "l%02d" % leaf_number)
                os.mkdir(leaf)
                for n in range(10):
                    fd = os.open(os.path.join(leaf, "f%d" % n), os.O_CREAT | os.O_WRONLY, 0o644)
                    if n == 0 and leaf_number % 10 == 0:
                        os.write(fd, b"x" * BLOCK * (1 + t % 4))
                    os.close(fd)


def make_flat(root):
    """50,000 files in one folder, every tenth one block long."""
    os.mkdir(root)
    for n in range(50000):
        fd = os.open(os.path.join(root, "f%05d" % n), os.O_CREAT | os.O_WRONLY, 0o644)
        if n % 10 == 0:
            os.write(fd, b"y" * BLOCK)
        os.close(fd)


def tools(target):
    return [
        ("brimwarn --largest", [EXE, "--largest", target, "--top=20"]),
        ("du -x -d 3 | sort", ["sh", "-c", 'du -x -d 3 "$1" | sort -n', "sh", target]),
        ("gdu -n -p", ["gdu", "-n", "-p", target]),
        ("ncdu -o /dev/null -x", ["ncdu", "-o", "/dev/null", "-x", target]),
    ]


def timed(command):
    """Wall and CPU seconds, peak RSS in KiB and minor faults, as GNU time measures them."""
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run(["/usr/bin/time", "-o", out.name, "-f", "%e %U %S %M %R", *command],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        wall, user, system, rss, faults = out.read().split()[-5:]
    return float(wall), float(user) + float(system), int(rss), int(faults)


def ncdu_sizes(export):
    """The disk size of each folder below the root in an ncdu export, a file with several links once."""
    def total(node, seen):
        if isinstance(node, list):
            return sum(total(child, seen) for child in node)
        if node.get("hlnkc") or node.get("nlink", 1) > 1:
            if node.get("ino") in seen:
                return 0
            seen.add(node.get("ino"))
        return node.get("dsize", 0)
    root = export[3]
    sizes = {entry[0]["name"]: total(entry, set()) for entry in root[1:] if isinstance(entry, list)}
    sizes["(the whole tree)"] = total(root, set())
    return sizes


def top_sizes(target):
    """The size of each folder just below target, as each tool reports it."""
    sizes = {}
    answer = json.loads(subprocess.run([EXE, "--largest", target, "--json", "--top=5"], capture_output=True,
                                       check=True).stdout)["scans"][0]
    sizes["brimwarn --largest"] = {os.path.basename(c["path"]): c["bytes"] for c in answer["tree"].get("children", [])}
    sizes["brimwarn --largest"]["(the whole tree)"] = answer["countedBytes"]
    du = subprocess.run(["du", "-x", "-B1", "-d", "1", target], capture_output=True, text=True, check=True).stdout
    sizes["du -x -B1"] = {os.path.basename(p) if p != target else "(the whole tree)": int(s)
                          for s, p in (line.split("\t", 1) for line in du.splitlines())}
    # gdu as its non-interactive run shows them, in bytes: "   4554752 /t00".
    shown = subprocess.run(["gdu", "-n", "-p", "--no-prefix", target], capture_output=True, text=True,
                           check=True).stdout
    sizes["gdu -n -p"] = {name.lstrip("/"): int(size) for size, name in
                          (line.split(None, 1) for line in shown.splitlines() if line.strip())}
    with tempfile.NamedTemporaryFile("r", suffix=".json") as out:
        subprocess.run(["ncdu", "-x", "-o", out.name, target], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        sizes["ncdu export"] = ncdu_sizes(json.load(out))
    return sizes, answer


def bench(name, target):
    print("== %s" % name)
    commands = tools(target)
    for _, command in commands:  # the cache warm for every tool
        timed(command)
    runs = {label: [] for label, _ in commands}
    for _ in range(ROUNDS):
        for label, command in commands:
            runs[label].append(timed(command))
    ours = statistics.median(r[0] for r in runs[commands[0][0]])
    print("%-22s %9s %7s %9s %11s %12s" % ("tool", "wall s", "ratio", "CPU s", "peak RSS", "minor faults"))
    for label, _ in commands:
        wall = statistics.median(r[0] for r in runs[label])
        cpu = statistics.median(r[1] for r in runs[label])
        rss = max(r[2] for r in runs[label])
        faults = statistics.median(r[3] for r in runs[label])
        print("%-22s %9.3f %7.2f %9.2f %8.1f MB %12d" % (label, wall, ours / wall if wall else 0, cpu, rss / 1024,
                                                         faults))
    sizes, answer = top_sizes(target)
    print("counted by --largest: %d files, %d folders, %d bytes" % (answer["files"], answer["folders"],
                                                                     answer["countedBytes"]))
    reference = sizes["du -x -B1"]
    for label, found in sizes.items():
        differ = [(k, found.get(k), v) for k, v in sorted(reference.items()) if found.get(k) != v]
        print("the tree and its top folders as %-18s equal to du -x -B1: %d of %d%s" % (
            label, len(reference) - len(differ), len(reference),
            "  (tool, du -x -B1) e.g. " + str(differ[:3]) if differ else ""))


def main():
    print("machine: %d cores, load %s" % (os.cpu_count(), open("/proc/loadavg").read().split()[:3]))
    make_big(os.path.join(VOLUME, "big"))
    make_flat(os.path.join(VOLUME, "flat"))
    subprocess.run(["sync"], check=True)
    bench("one million files in 100,000 folders", os.path.join(VOLUME, "big"))
    bench("50,000 files in one folder", os.path.join(VOLUME, "flat"))
    print("load after: %s" % open("/proc/loadavg").read().split()[:3])


if __name__ == "__main__":
    main()
