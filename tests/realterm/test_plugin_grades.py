"""/N of the built BRIMWARN.EXE graded on real volumes: loop-mounted ext4 images that are full (space), full
(inodes: a small file system filled with empty files), over their flag value and under it, and a letter that
names no volume, alone and together; for each record the exit status and the whole plugin line. Then a real
Nagios 4 engine, started with a configuration of its own, runs the same /N and the test reads the state, the
output and the perfdata that the engine recorded. Last, a list set by --set on a volume 95 % used, read back by
--list --json, refused to a user who may not write the file, and /N --critical=90 on it, also in bytes
(--perfdata=bytes) and also under the engine; and a real Icinga 2 daemon with folders of its own runs the README's
Icinga 2 command and service, with their thresholds, on that list.

The mounts are made in a private mount namespace (the script runs itself again under unshare), so nothing else
on the machine sees them; images, mount points, loop devices and the engine are removed or stopped afterwards.

Usage: test_plugin_grades.py <path of the built BRIMWARN.EXE>
"""
import errno
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimprocess  # noqa: E402
import brimmount  # noqa: E402
import brimskip  # noqa: E402

INSIDE = "BRIM_PLUGIN_GRADES_INSIDE"
RUN_TIMEOUT = 30
ENGINE_TIMEOUT = 90
NAGIOS = "/usr/sbin/nagios4"
ICINGA = "/usr/sbin/icinga2"
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
DRIVE_LINE = re.compile(r"^  ([A-Z]):[ *] +(\S+) ")


def make_volume(work, name, megabytes, *mkfs_options):
    """An ext4 image of its own, loop-mounted at work/name; the mount point."""
    image = os.path.join(work, name + ".img")
    mount_point = os.path.join(work, name)
    brimmount.make_image(image, megabytes << 20, "mkfs.ext4", "-m", "0", *mkfs_options)
    os.mkdir(mount_point)
    failure = brimmount.loop_mount(image, mount_point)
    if failure:
        raise RuntimeError("cannot loop-mount %s: %s" % (image, failure))
    return mount_point


def fill_space(mount_point):
    """Writes one file until the volume has no block left."""
    chunk = b"\0" * (64 * 1024)
    with open(os.path.join(mount_point, "filler"), "wb", buffering=0) as f:
        while True:
            try:
                f.write(chunk)
            except OSError as failure:
                if failure.errno != errno.ENOSPC:
                    raise
                if len(chunk) == 1:
                    break
                chunk = chunk[: len(chunk) // 2]
    os.sync()


def fill_inodes(mount_point):
    """Makes empty files until the volume has no inode left."""
    n = 0
    while True:
        try:
            open(os.path.join(mount_point, "f%d" % n), "wb").close()
        except OSError as failure:
            if failure.errno != errno.ENOSPC:
                raise
            break
        n += 1
    os.sync()


def write_bytes(mount_point, size):
    with open(os.path.join(mount_point, "data"), "wb") as f:
        f.write(b"\1" * size)
    os.sync()


def fill_to(mount_point, percent):
    """Writes one file until the volume's space is just over percent % used, as the program counts it."""
    st = os.statvfs(mount_point)
    used = (st.f_blocks - st.f_bfree) * st.f_frsize
    total = used + st.f_bavail * st.f_frsize
    # Used over Used plus Avail stays the same whatever the file takes of both: aim at the middle of the percent.
    target = total * (percent * 2 + 1) // 200
    write_bytes(mount_point, max(0, target - used))


def set_and_list(check, exe, mount_point):
    """A copy of the program whose list is set by --set <mount point>:80, read back by --list --json; refused
    to another user who may not write the file. The copy's folder, or None when the set failed."""
    folder = brimcopy.copy_with_record(exe, "C95" + "-00" * 9)
    os.chmod(folder, 0o755)
    done = subprocess.run([exe, "--set", mount_point + ":80"], cwd=folder, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=RUN_TIMEOUT)
    check("--set: status 0 and nothing said", done.returncode == 0 and done.stdout == b"" and done.stderr == b"",
          "status %d %r %r" % (done.returncode, done.stdout, done.stderr))
    listed = subprocess.run([exe, "--list", "--json"], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=RUN_TIMEOUT)
    try:
        drives = json.loads(listed.stdout)["drives"]
    except ValueError:
        drives = None
    check("--list --json is JSON", drives is not None, repr(listed.stdout))
    if drives is None:
        return None
    letters = [d["letter"] for d in drives]
    check("--list --json: the volume's letter pinned to its mount point",
          len(drives) == 1 and drives[0]["flagValue"] == 80 and drives[0]["mountPoint"] == mount_point, repr(drives))
    check("the record on file", brimcopy.read_record(os.path.join(folder, "BRIMWARN.EXE")) ==
          ("%s80" % letters[-1] + "-00" * 9), brimcopy.read_record(os.path.join(folder, "BRIMWARN.EXE")))
    # Another user who may read the file (root's) but not write it: refused as root's list, the file as it was.
    before = brimcopy.read_bytes(os.path.join(folder, "BRIMWARN.EXE"))
    refused = subprocess.run([exe, "--set", "C:50"], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=RUN_TIMEOUT, user=65534, group=65534, extra_groups=[])
    check("--set by a user who may not write the file", refused.returncode == 1 and
          refused.stderr == b"BRIMWARN: ./BRIMWARN.EXE: only root can change this list: sudo brimwarn --set ...; "
                            b"nothing saved\n",
          "status %d %r" % (refused.returncode, refused.stderr))
    check("the refused --set changed nothing", brimcopy.read_bytes(os.path.join(folder, "BRIMWARN.EXE")) == before)
    return folder


def percents(mount_point):
    """Space and inode use as the program counts them, rounded down; the inodes None where none are counted,
    and whether each is full (used x 100 > 99 x total)."""
    st = os.statvfs(mount_point)
    used = (st.f_blocks - st.f_bfree) * st.f_frsize
    total = used + st.f_bavail * st.f_frsize
    inodes_used = st.f_files - st.f_ffree
    return {
        "space": used * 100 // total,
        "space_full": used * 100 > 99 * total,
        "inodes": inodes_used * 100 // st.f_files if st.f_files else None,
        "inodes_full": st.f_files > 0 and inodes_used * 100 > 99 * st.f_files,
    }


def letters_of(exe, work, mount_points):
    """The letter /? gives each mount point."""
    shown = subprocess.run([exe, "/?"], cwd=work, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=RUN_TIMEOUT).stdout
    letters = {}
    for line in shown.splitlines():
        match = DRIVE_LINE.match(line)
        if match and match.group(2) in mount_points:
            letters[match.group(2)] = match.group(1)
    return letters, shown


def status_blocks(path):
    """The blocks of a Nagios status.dat, each as (kind, {key: value})."""
    blocks = []
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except FileNotFoundError:
        return blocks
    for match in re.finditer(r"^(\w+) \{\n(.*?)^\s*\}", text, re.S | re.M):
        fields = {}
        for line in match.group(2).splitlines():
            key, _, value = line.strip().partition("=")
            fields[key] = value
        blocks.append((match.group(1), fields))
    return blocks


NAGIOS_CFG = """log_file={w}/nagios.log
cfg_file={w}/objects.cfg
status_file={w}/status.dat
status_update_interval=1
object_cache_file={w}/objects.cache
precached_object_file={w}/objects.precache
temp_file={w}/nagios.tmp
temp_path={w}
lock_file={w}/nagios.lock
state_retention_file={w}/retention.dat
retain_state_information=0
check_result_path={w}/checkresults
command_file={w}/nagios.cmd
query_socket={w}/nagios.qh
check_external_commands=0
nagios_user=root
nagios_group=root
interval_length=1
service_inter_check_delay_method=n
host_inter_check_delay_method=n
max_service_check_spread=1
execute_host_checks=0
enable_notifications=0
enable_event_handlers=0
enable_flap_detection=0
use_syslog=0
log_initial_states=0
check_for_updates=0
bare_update_check=0
illegal_macro_output_chars=`~$&|'"<>
"""

# The service runs the command as the README gives it for Nagios: from the program's folder.
OBJECTS_CFG = """define command {{
  command_name  check_brimwarn
  command_line  /bin/sh -c 'cd {program} && exec ./BRIMWARN.EXE /N{words}'
}}
define command {{
  command_name  do_nothing
  command_line  /bin/true
}}
define timeperiod {{
  timeperiod_name always
  alias           always
  sunday          00:00-24:00
  monday          00:00-24:00
  tuesday         00:00-24:00
  wednesday       00:00-24:00
  thursday        00:00-24:00
  friday          00:00-24:00
  saturday        00:00-24:00
}}
define contact {{
  contact_name                  nobody
  service_notification_period   always
  host_notification_period      always
  service_notification_options  n
  host_notification_options     n
  service_notification_commands do_nothing
  host_notification_commands    do_nothing
}}
define host {{
  host_name           brimhost
  address             127.0.0.1
  check_command       do_nothing
  max_check_attempts  1
  check_period        always
  notification_period always
  contacts            nobody
}}
define service {{
  host_name           brimhost
  service_description disks
  check_command       check_brimwarn
  max_check_attempts  1
  check_interval      3
  retry_interval      3
  check_period        always
  notification_period always
  contacts            nobody
}}
"""


def run_engine(check, work, program_folder, expected_line, expected_status, words="", name="engine"):
    """Starts Nagios with its own configuration in work/name, waits for the first result of the /N service (with
    these words after /N) in status.dat, stops the engine by its PID, and checks state, output and perfdata against
    the line."""
    engine = os.path.join(work, name)
    os.makedirs(os.path.join(engine, "checkresults"))
    with open(os.path.join(engine, "nagios.cfg"), "w") as f:
        f.write(NAGIOS_CFG.format(w=engine))
    with open(os.path.join(engine, "objects.cfg"), "w") as f:
        f.write(OBJECTS_CFG.format(program=program_folder, words=words))
    verified = subprocess.run([NAGIOS, "-v", os.path.join(engine, "nagios.cfg")], capture_output=True, text=True)
    check("the engine accepts its configuration", verified.returncode == 0, verified.stdout + verified.stderr)
    if verified.returncode != 0:
        return
    output = open(os.path.join(engine, "engine.out"), "wb")
    process = subprocess.Popen([NAGIOS, os.path.join(engine, "nagios.cfg")], stdin=subprocess.DEVNULL,
                               stdout=output, stderr=subprocess.STDOUT, start_new_session=True)
    recorded = None
    try:
        deadline = time.monotonic() + ENGINE_TIMEOUT
        while time.monotonic() < deadline and process.poll() is None:
            for kind, fields in status_blocks(os.path.join(engine, "status.dat")):
                if kind == "servicestatus" and fields.get("service_description") == "disks" and \
                        fields.get("has_been_checked") == "1":
                    recorded = fields
            if recorded:
                break
            time.sleep(0.2)
    finally:
        brimprocess.stop(process, 30)
        output.close()
    check("the engine recorded a result of the check within %d s" % ENGINE_TIMEOUT, recorded is not None,
          open(os.path.join(engine, "engine.out"), errors="replace").read())
    if recorded is None:
        return
    text, _, perfdata = expected_line.rstrip("\n").partition(" | ")
    print("engine recorded: current_state=%s plugin_output=%s performance_data=%s" %
          (recorded.get("current_state"), recorded.get("plugin_output"), recorded.get("performance_data")))
    check("engine state", recorded.get("current_state") == str(expected_status), repr(recorded))
    check("engine output", recorded.get("plugin_output") == text, repr(recorded.get("plugin_output")))
    check("engine perfdata", recorded.get("performance_data") == perfdata, repr(recorded.get("performance_data")))
    with open(os.path.join(engine, "nagios.log"), errors="replace") as f:
        log = f.read()
    alert = "SERVICE ALERT: brimhost;disks;%s;HARD;1;%s" % (
        ["OK", "WARNING", "CRITICAL", "UNKNOWN"][expected_status], text)
    check("the engine's log holds the alert", alert in log, log)


def bytes_item(letter, mount_point, flag, critical):
    """The --perfdata=bytes item of a drive, by the rule the status judges with: used, the largest used counts not
    over the flag value and the critical level, and the total (used + available)."""
    st = os.statvfs(mount_point)
    used = (st.f_blocks - st.f_bfree) * st.f_frsize
    total = used + st.f_bavail * st.f_frsize
    warning = ((flag + 1) * total + 99) // 100 - 1  # the largest u with floor(100 u / total) <= flag
    return "'%s: used'=%dB;%d;%d;0;%d" % (letter, used, warning, critical * total // 100, total)


def readme_icinga_objects(program):
    """The README's Icinga 2 CheckCommand and Service, run on this program instead of the installed one."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    start = text.index('object CheckCommand "brimwarn"')
    block = text[start:text.index("```", start)]
    return block.replace("/usr/bin/brimwarn", program).replace('"web1"', '"brimhost"')


ICINGA_CONF = """include <itl>
object CheckerComponent "checker" {{ }}
object Host "brimhost" {{
  check_command = "dummy"
  enable_active_checks = false
}}
object PerfdataWriter "results" {{
  service_perfdata_path = "{w}/results/service"
  service_temp_path = "{w}/results/service.tmp"
  host_perfdata_path = "{w}/results/host"
  host_temp_path = "{w}/results/host.tmp"
  service_format_template = "$service.state_id$"
  rotation_interval = 1s
}}
{objects}
"""


def state_file_services(path):
    """The Service objects of an Icinga 2 state file (netstrings of JSON): name -> last check result."""
    results = {}
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    while at < len(data):
        colon = data.index(b":", at)
        length = int(data[at:colon])
        item = json.loads(data[colon + 1:colon + 1 + length])
        at = colon + 1 + length + 1
        if item.get("type") == "Service":
            results[item["name"]] = item["update"].get("last_check_result") or {}
    return results


def run_icinga(check, work, program_folder):
    """Starts Icinga 2 with a configuration and folders of its own in work/icinga, running the README's check command
    and service on the program of program_folder; once a check result is in, stops the daemon by its PID and reads
    the result from the state file it leaves: the command as the engine ran it (with the README's thresholds), and
    its state, output and perfdata, which must be what that command gives run directly."""
    engine = os.path.join(work, "icinga")
    # The daemon's folders, laid out under var as the package lays them out under /var.
    folders = {"ConfigDir": "etc", "DataDir": "var/lib/icinga2", "LogDir": "var/log/icinga2",
               "CacheDir": "var/cache/icinga2", "SpoolDir": "var/spool/icinga2", "InitRunDir": "var/run/icinga2"}
    for folder in list(folders.values()) + ["results"]:
        os.makedirs(os.path.join(engine, folder), exist_ok=True)
    objects = readme_icinga_objects(os.path.join(program_folder, "BRIMWARN.EXE"))
    objects = objects.replace('check_command = "brimwarn"', 'check_command = "brimwarn"\n  check_interval = 2s\n'
                              '  retry_interval = 2s\n  max_check_attempts = 1')
    conf = os.path.join(engine, "etc", "icinga2.conf")
    with open(conf, "w") as f:
        f.write(ICINGA_CONF.format(w=engine, objects=objects))
    defines = ["-D%s=%s" % (k, os.path.join(engine, v)) for k, v in folders.items()] + \
        ["-DRunAsUser=root", "-DRunAsGroup=root"]
    validated = subprocess.run([ICINGA, "daemon", "-C", "-c", conf, *defines], capture_output=True, text=True,
                               timeout=ENGINE_TIMEOUT)
    check("Icinga 2 accepts the README's objects", validated.returncode == 0, validated.stdout + validated.stderr)
    if validated.returncode != 0:
        return
    log = open(os.path.join(engine, "daemon.log"), "wb")
    process = subprocess.Popen([ICINGA, "daemon", "-c", conf, *defines], stdin=subprocess.DEVNULL, stdout=log,
                               stderr=subprocess.STDOUT, start_new_session=True)
    checked = False
    try:
        deadline = time.monotonic() + ENGINE_TIMEOUT
        while time.monotonic() < deadline and process.poll() is None and not checked:
            results = os.path.join(engine, "results")
            checked = any(name.startswith("service") and os.path.getsize(os.path.join(results, name)) > 0
                          for name in os.listdir(results))
            time.sleep(0.2)
    finally:
        brimprocess.stop(process, 60)
        log.close()
    daemon_log = open(os.path.join(engine, "daemon.log"), errors="replace").read()
    check("Icinga 2 ran the check within %d s" % ENGINE_TIMEOUT, checked, daemon_log)
    state = os.path.join(engine, "var", "lib", "icinga2", "icinga2.state")
    if not checked or not os.path.exists(state):
        check("Icinga 2 left its state file", os.path.exists(state), daemon_log)
        return
    result = state_file_services(state).get("brimhost!disk-space", {})
    command = result.get("command") or []
    print("icinga recorded: command=%r exit_status=%r output=%r performance_data=%r" % (
        command, result.get("exit_status"), result.get("output"), result.get("performance_data")))
    check("Icinga 2 passes the README's thresholds", command[1:3] == ["/N", "--perfdata=bytes"] and
          all(word in command for word in ("--critical", "--inode-critical", "--inode-warning")), repr(command))
    direct = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT)
    line = direct.stdout.decode(errors="replace").rstrip("\n")
    text, _, perfdata = line.partition(" | ")
    check("Icinga 2's state is the plugin's status", result.get("exit_status") == direct.returncode and
          result.get("state") == direct.returncode, "%r, directly %d" % (result, direct.returncode))
    # Icinga 2 keeps the blank before the bar, and quotes a label only where it holds a blank.
    check("Icinga 2's output is the plugin's", (result.get("output") or "").rstrip(" ") == text,
          "%r\n%r" % (result.get("output"), text))
    recorded = " ".join(result.get("performance_data") or []).replace("'", "")
    check("Icinga 2's perfdata is the plugin's, bytes included",
          recorded == perfdata.replace("'", "") and " used=" in recorded,
          "%r\n%r" % (result.get("performance_data"), perfdata))


def inside(exe):
    check = brimcopy.Checks()
    work = tempfile.mkdtemp(prefix="brim-grades-")
    mounts = []
    try:
        full = make_volume(work, "full", 8)
        mounts.append(full)
        fill_space(full)
        # Few inodes: -N asks for 64, the file system rounds up to fill its inode table blocks.
        inodes = make_volume(work, "inodes", 8, "-N", "64")
        mounts.append(inodes)
        fill_inodes(inodes)
        over = make_volume(work, "over", 8)
        mounts.append(over)
        write_bytes(over, 5 * 1024 * 1024)
        under = make_volume(work, "under", 8)
        mounts.append(under)

        figures = {m: percents(m) for m in mounts}
        check("the filled volume is full", figures[full]["space_full"], repr(figures[full]))
        check("the volume of empty files has its inodes full and little of its space",
              figures[inodes]["inodes_full"] and not figures[inodes]["space_full"] and figures[inodes]["space"] < 50,
              repr(figures[inodes]))
        check("the written volume is over 50 % and not full",
              50 < figures[over]["space"] and not figures[over]["space_full"], repr(figures[over]))
        check("the empty volume is under 50 %", figures[under]["space"] < 50, repr(figures[under]))

        letters, shown = letters_of(exe, work, mounts)
        check("every volume has a letter", len(letters) == len(mounts), shown)
        if len(letters) != len(mounts):
            return check.report()
        used = set(re.findall(r"^  ([A-Z]):", shown, re.M))
        no_volume = next(c for c in "ZYXWVUTSRQPONMLKJIHGFED" if c not in used)

        def entry(mount_point, flag):
            return "%s%02d" % (letters[mount_point], flag)

        def used_text(mount_point, flag):
            return "%s: (%s) %d %% used (flag %d %%)" % (letters[mount_point], mount_point,
                                                         figures[mount_point]["space"], flag)

        def perf(mount_point, flag):
            letter = letters[mount_point]
            item = "'%s:'=%d%%;%d;;0;100" % (letter, figures[mount_point]["space"], flag)
            if figures[mount_point]["inodes"] is not None:
                item += " '%s: inodes'=%d%%;;;0;100" % (letter, figures[mount_point]["inodes"])
            return item

        full_text = "%s: (%s) full: %d %% used (flag 90 %%)" % (letters[full], full, figures[full]["space"])
        inodes_text = "%s: (%s) inodes full: %d %% used" % (letters[inodes], inodes, figures[inodes]["inodes"])
        absent_text = "%s: is not a volume" % no_volume
        cases = [
            ("under its value", [(under, 50)], 0, "BRIMWARN OK - " + used_text(under, 50)),
            ("over its value", [(over, 50)], 1, "BRIMWARN WARNING - " + used_text(over, 50)),
            ("space full", [(full, 90)], 2, "BRIMWARN CRITICAL - " + full_text),
            ("inodes full", [(inodes, 90)], 2, "BRIMWARN CRITICAL - " + inodes_text),
            ("a letter with no volume", [(None, 50)], 3, "BRIMWARN UNKNOWN - " + absent_text),
            ("over its value beside a letter with no volume", [(None, 50), (over, 50)], 1,
             "BRIMWARN WARNING - %s, %s" % (used_text(over, 50), absent_text)),
            ("every kind, the worst first", [(None, 50), (under, 50), (over, 50), (inodes, 90), (full, 90)], 2,
             "BRIMWARN CRITICAL - %s, %s, %s, %s" % (inodes_text, full_text, used_text(over, 50), absent_text)),
        ]
        program_folder = None
        engine_case = None
        for name, slots, status, text in cases:
            record = "".join(entry(m, flag) if m else "%s%02d" % (no_volume, flag) for m, flag in slots)
            record = (record + "-00" * 10)[:30]
            perfdata = " ".join(perf(m, flag) for m, flag in slots if m)
            line = text + (" | " + perfdata if perfdata else "") + "\n"
            folder = brimcopy.copy_with_record(exe, record)
            done = subprocess.run([exe, "/N"], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=RUN_TIMEOUT)
            print("%-48s status %d  %s" % (name, done.returncode, done.stdout.decode(errors="replace").rstrip()))
            check(name + ": status", done.returncode == status, "status %d" % done.returncode)
            check(name + ": line", done.stdout.decode(errors="replace") == line,
                  "got      %r\nexpected %r" % (done.stdout.decode(errors="replace"), line))
            check(name + ": nothing on standard error", done.stderr == b"", repr(done.stderr))
            if name == "every kind, the worst first":
                program_folder, engine_case = folder, (line, status)
                os.chmod(folder, 0o755)
            else:
                shutil.rmtree(folder, ignore_errors=True)

        # The list set from the command line, read back as JSON and checked as an engine would: a volume 95 %
        # used, flagged at 80 %, critical over 90 %.
        ninety_five = make_volume(work, "ninety-five", 8)
        mounts.append(ninety_five)
        fill_to(ninety_five, 95)
        figures[ninety_five] = percents(ninety_five)
        check("the volume is 95 % used", figures[ninety_five]["space"] == 95, repr(figures[ninety_five]))
        set_folder = set_and_list(check, exe, ninety_five)
        critical_line = None
        if set_folder:
            letter = letters_of(exe, set_folder, [ninety_five])[0].get(ninety_five, "?")
            critical_line = "BRIMWARN CRITICAL - %s: (%s) critical: 95 %% used (flag 80 %%) | '%s:'=95%%;80;90;0;100" % (
                letter, ninety_five, letter)
            if figures[ninety_five]["inodes"] is not None:
                critical_line += " '%s: inodes'=%d%%;;99;0;100" % (letter, figures[ninety_five]["inodes"])
            critical_line += "\n"
            done = subprocess.run([exe, "/N", "--critical=90"], cwd=set_folder, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=RUN_TIMEOUT)
            print("%-48s status %d  %s" % ("/N --critical=90", done.returncode, done.stdout.decode(errors="replace").rstrip()))
            check("/N --critical=90 at 95 %: status", done.returncode == 2, "status %d" % done.returncode)
            check("/N --critical=90 at 95 %: line", done.stdout.decode(errors="replace") == critical_line,
                  "got      %r\nexpected %r" % (done.stdout.decode(errors="replace"), critical_line))
            # In bytes: the same line with each drive's used bytes beside its percentages.
            bytes_line = critical_line.rstrip("\n") + " " + bytes_item(letter, ninety_five, 80, 90) + "\n"
            done = subprocess.run([exe, "/N", "--critical=90", "--perfdata=bytes"], cwd=set_folder,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT)
            print("%-48s status %d  %s" % ("/N --critical=90 --perfdata=bytes", done.returncode,
                                          done.stdout.decode(errors="replace").rstrip()))
            check("/N --perfdata=bytes at 95 %: status", done.returncode == 2, "status %d" % done.returncode)
            check("/N --perfdata=bytes at 95 %: line", done.stdout.decode(errors="replace") == bytes_line,
                  "got      %r\nexpected %r" % (done.stdout.decode(errors="replace"), bytes_line))

        if not os.access(NAGIOS, os.X_OK):
            brimskip.partial("the engine", "%s is not installed (Debian package nagios4-core)" % NAGIOS)
        else:
            run_engine(check, work, program_folder, *engine_case)
            if critical_line:
                run_engine(check, work, set_folder, critical_line, 2, words=" --critical=90", name="engine-critical")
        if not os.access(ICINGA, os.X_OK):
            check("Icinga 2 is installed (Debian package icinga2-bin)", False)
        elif set_folder:
            run_icinga(check, work, set_folder)
        for folder in (program_folder, set_folder):
            if folder:
                shutil.rmtree(folder, ignore_errors=True)
        return check.report()
    finally:
        brimmount.unmount_and_remove(mounts, work)


def main():
    return brimmount.main_in_private_namespace(__file__, inside, INSIDE, ["mkfs.ext4"])


if __name__ == "__main__":
    sys.exit(brimskip.status(main()))
