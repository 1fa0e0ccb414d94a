"""--prometheus of the built BRIMWARN.EXE read by the real Prometheus tools: three loop-mounted ext4 images, one at a
mount point holding a space and quotes (over its flag value), one at a mount point holding a backslash and a line
break, one plain. The textfile written by --output (mode 0644, no copy left beside it) passes `promtool check
metrics`; Debian's prometheus-node-exporter, started on a free port of 127.0.0.1 with its textfile collector on the
test's folder and its filesystem collector on, serves it with node_textfile_scrape_error 0: every watched letter's
series are there, those of the first and the plain mount joining a node_filesystem_size_bytes series of the same
mount by their mountpoint label, those of the second labelled with its real path. The README's alert rule passes
`promtool test rules` on the series the scrape gave for the volume over its value.

node_exporter reads the mount table of process 1, so it runs as process 1 of a PID namespace of its own (unshare
--pid --mount-proc) inside the test's private mount namespace, where its mounts are; it is stopped by its PID. The
mounts are removed afterwards.

Usage: test_prometheus.py <path of the built BRIMWARN.EXE>
"""
import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimprocess  # noqa: E402
import brimmount  # noqa: E402
import brimskip  # noqa: E402

INSIDE = "BRIM_PROMETHEUS_INSIDE"
EXPORTER = "/usr/bin/prometheus-node-exporter"
PROMTOOL = "/usr/bin/promtool"
RUN_TIMEOUT = 30
EXPORTER_TIMEOUT = 30
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
SERIES = ["brimwarn_used_ratio", "brimwarn_flag_ratio", "brimwarn_inodes_used_ratio", "brimwarn_over_flag",
          "brimwarn_state"]
SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)",?')


def label_value(escaped):
    return re.sub(r"\\(.)", lambda m: "\n" if m.group(1) == "n" else m.group(1), escaped)


def samples(text):
    """The samples of an exposition: (name, {label: value}, value)."""
    found = []
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        match = SAMPLE.match(line)
        if match:
            labels = {k: label_value(v) for k, v in LABEL.findall(match.group(2) or "")}
            found.append((match.group(1), labels, match.group(3)))
    return found


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def scrape(port, process):
    deadline = time.monotonic() + EXPORTER_TIMEOUT
    while time.monotonic() < deadline and process.poll() is None:
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port, timeout=5) as answer:
                return answer.read().decode("utf-8")
        except OSError:
            time.sleep(0.2)
    return None


def stop_exporter(process):
    """Stops node_exporter by its PID (the child that unshare forked, process 1 of its namespace), so that unshare
    reaps it and ends; unshare's --kill-child is the fallback."""
    try:
        with open("/proc/%d/task/%d/children" % (process.pid, process.pid)) as f:
            children = [int(pid) for pid in f.read().split()]
    except OSError:
        children = []
    for pid in children:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        brimprocess.stop(process)


def readme_alert_rule():
    with open(README, encoding="utf-8") as f:
        text = f.read()
    part = text[text.index("An alert rule for Prometheus:"):]
    return part[part.index("```yaml\n") + len("```yaml\n"):part.index("\n```", part.index("```yaml"))] + "\n"


def quoted(value):
    return json.dumps(value)


def rule_test(check, work, over):
    """promtool test rules on the README's rule, with the series of the letter over its value as the scrape gave
    them."""
    with open(os.path.join(work, "rules.yml"), "w") as f:
        f.write(readme_alert_rule())
    labels = dict(over, instance="web1")
    series = "brimwarn_over_flag{%s}" % ",".join("%s=%s" % (k, quoted(v)) for k, v in sorted(labels.items()))
    expected = "\n".join("              %s: %s" % (k, quoted(v)) for k, v in sorted(dict(labels, severity="warning").items()))
    summary = "web1 %s: (%s) is over its flag value" % (over["letter"], over["mountpoint"])
    with open(os.path.join(work, "rules_test.yml"), "w") as f:
        f.write("""rule_files:
  - rules.yml
evaluation_interval: 1m
tests:
  - interval: 1m
    input_series:
      - series: %s
        values: '0 1x40'
      - series: 'brimwarn_up{instance="web1"}'
        values: '1x40'
    alert_rule_test:
      - eval_time: 10m
        alertname: VolumeOverFlagValue
        exp_alerts: []
      - eval_time: 20m
        alertname: VolumeOverFlagValue
        exp_alerts:
          - exp_labels:
%s
            exp_annotations:
              summary: %s
      - eval_time: 20m
        alertname: BrimwarnDown
        exp_alerts: []
""" % (quoted(series), expected, quoted(summary)))
    done = subprocess.run([PROMTOOL, "test", "rules", "rules_test.yml"], cwd=work, capture_output=True, text=True,
                          timeout=RUN_TIMEOUT)
    print("promtool test rules: status %d\n%s%s" % (done.returncode, done.stdout, done.stderr))
    check("promtool test rules passes the README's alert rule", done.returncode == 0, done.stdout + done.stderr)


def inside(exe):
    check = brimcopy.Checks()
    work = tempfile.mkdtemp(prefix="brim-prometheus-")
    os.chmod(work, 0o755)
    mounted = []
    program = None
    exporter = None
    try:
        names = {"joined": b"a b'c\"d", "labelled": b"back\\slash\nline", "plain": b"plain"}
        points = {}
        for key, name in names.items():
            image = os.path.join(work, key + ".img")
            brimmount.make_image(image, 8 << 20, "mkfs.ext4", "-m", "0")
            point = os.path.join(os.fsencode(work), name)
            os.mkdir(point)
            failure = brimmount.loop_mount(image, point)
            if failure:
                return brimskip.skip("cannot loop-mount an image here: " + failure)
            mounted.append(point)
            points[key] = point.decode("utf-8")
        # The first volume about 40 % used, over a flag value of 30.
        with open(os.path.join(points["joined"], "data"), "wb") as f:
            f.write(b"\1" * (3 << 20))
        os.sync()

        program = brimcopy.copy_with_record(exe, "C95" + "-00" * 9)
        os.chmod(program, 0o755)
        shown = subprocess.run([os.path.join(program, "BRIMWARN.EXE"), "/?", "--json"], cwd=program,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT)
        letters = {d["mountPoint"]: d["letter"] for d in json.loads(shown.stdout)["drives"]}
        check("every volume has a letter", all(p in letters for p in points.values()), repr(letters))
        if not all(p in letters for p in points.values()):
            return check.report()
        flags = {"joined": 30, "labelled": 80, "plain": 90}
        words = ["%s:%d" % (letters[points[k]], flags[k]) for k in names]
        done = subprocess.run([os.path.join(program, "BRIMWARN.EXE"), "--set", "C:95", *words], cwd=program,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT)
        check("--set: status 0", done.returncode == 0, repr(done.stderr))

        textfiles = os.path.join(work, "textfile")
        os.mkdir(textfiles)
        prom = os.path.join(textfiles, "brimwarn.prom")
        done = subprocess.run([os.path.join(program, "BRIMWARN.EXE"), "--prometheus", "--output=" + prom],
                              cwd=program, stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT)
        check("--prometheus --output: status 0 and nothing said",
              done.returncode == 0 and done.stdout == b"" and done.stderr == b"",
              "status %d %r %r" % (done.returncode, done.stdout, done.stderr))
        check("--output leaves the file alone in its folder", os.listdir(textfiles) == ["brimwarn.prom"],
              repr(os.listdir(textfiles)))
        if not os.path.exists(prom):
            return check.report()
        mode = stat.S_IMODE(os.stat(prom).st_mode)
        check("the file has mode 0644", mode == 0o644, oct(mode))
        with open(prom, "rb") as f:
            written = f.read()
        print(written.decode("utf-8", errors="replace"))

        if not os.access(PROMTOOL, os.X_OK):
            print("promtool is not installed (Debian package prometheus)")
            check("promtool is installed", False)
        else:
            linted = subprocess.run([PROMTOOL, "check", "metrics"], input=written, capture_output=True,
                                    timeout=RUN_TIMEOUT)
            check("promtool check metrics finds nothing", linted.returncode == 0 and not linted.stdout.strip()
                  and not linted.stderr.strip(), (linted.stdout + linted.stderr).decode(errors="replace"))

        port = free_port()
        log = open(os.path.join(work, "exporter.log"), "wb")
        exporter = subprocess.Popen(
            ["unshare", "--pid", "--fork", "--kill-child", "--mount-proc", EXPORTER,
             "--web.listen-address=127.0.0.1:%d" % port, "--collector.disable-defaults", "--collector.textfile",
             "--collector.textfile.directory=" + textfiles, "--collector.filesystem"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        text = scrape(port, exporter)
        check("node_exporter answers a scrape within %d s" % EXPORTER_TIMEOUT, text is not None,
              open(os.path.join(work, "exporter.log"), errors="replace").read())
        if text is None:
            return check.report()
        found = samples(text)
        errors = [v for n, _, v in found if n == "node_textfile_scrape_error"]
        check("node_textfile_scrape_error 0", errors == ["0"], repr(errors) + "\n" +
              open(os.path.join(work, "exporter.log"), errors="replace").read())
        sizes = {labels.get("mountpoint") for n, labels, _ in found if n == "node_filesystem_size_bytes"}
        for key, point in points.items():
            letter = letters[point]
            for series in SERIES:
                ours = [labels for n, labels, _ in found if n == series and labels.get("letter") == letter]
                check("%s of %s: present" % (series, key), ours, "")
                check("%s of %s: labelled with the real path" % (series, key),
                      all(labels.get("mountpoint") == point for labels in ours), repr(ours))
            states = [(labels["state"], v) for n, labels, v in found if n == "brimwarn_state" and
                      labels.get("letter") == letter]
            check("brimwarn_state of %s: measured 1, every other state 0" % key,
                  dict(states).get("measured") == "1" and sum(v == "1" for _, v in states) == 1, repr(states))
            if key != "labelled":
                check("%s joins node_filesystem_size_bytes by its mountpoint" % key, point in sizes, repr(sizes))
        over = [labels for n, labels, v in found if n == "brimwarn_over_flag" and v == "1"]
        check("the volume over its value is over_flag 1, alone", [o.get("letter") for o in over] ==
              [letters[points["joined"]]], repr(over))

        if os.access(PROMTOOL, os.X_OK) and over:
            rule_test(check, work, {k: v for k, v in over[0].items() if k in ("letter", "mountpoint")})
        return check.report()
    finally:
        if exporter is not None:
            stop_exporter(exporter)
        if program:
            shutil.rmtree(program, ignore_errors=True)
        brimmount.unmount_and_remove(mounted, work)


def main():
    def missing():
        return None if os.access(EXPORTER, os.X_OK) else \
            EXPORTER + " is not installed (Debian package prometheus-node-exporter)"
    return brimmount.main_in_private_namespace(__file__, inside, INSIDE, ["mkfs.ext4"], missing)


if __name__ == "__main__":
    sys.exit(main())
