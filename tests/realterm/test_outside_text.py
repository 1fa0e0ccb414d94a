"""Mount point names reach standard output only with everything that could steer a terminal escaped: /?, --help
and /N of the built BRIMWARN.EXE with two loop-mounted ext2 images whose mount points hold C0 and C1 controls (raw
and in UTF-8), DEL, backslash and bar, bidirectional marks, overrides and isolates, and bytes that are no UTF-8,
in a UTF-8 locale and in the C locale: no such byte reaches standard output (in the C locale no byte from 80h up),
the escapes give back each name whole, and each drive keeps one line.

The mount is made in a private mount namespace (the script runs itself again under unshare), so nothing else on
the machine sees it; the image, the mount point and the loop device are removed afterwards.

Usage: test_outside_text.py <path of the built BRIMWARN.EXE>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brimcopy  # noqa: E402
import brimmount  # noqa: E402
import brimskip  # noqa: E402

INSIDE = "BRIM_OUTSIDE_TEXT_INSIDE"
# Mount point names that hold every class of byte that must not reach a terminal raw, and characters that may.
NAMES = [
    # C0 controls, DEL, the backslash and the bar, 8-bit C1 controls (CSI among them), their UTF-8 forms, the
    # left-to-right and right-to-left marks.
    b"c0\x1b]0;owned\x07\nx\t\x7f\\134|" + b"\x85\x9b" + b"\xc2\x85\xc2\x9b" + b"\xe2\x80\x8e\xe2\x80\x8f",
    # Embeddings, overrides and isolates, the Arabic letter mark, bytes that are no UTF-8 (a lone lead byte,
    # an overlong form, a surrogate, a sequence cut short), then an accented letter that a UTF-8 terminal may show.
    b"bidi\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9\xd8\x9c" + b"\xff\xc0\x80\xed\xa0\x80\xe2\x82" + b"caf\xc3\xa9",
    # The invisible format characters: zero-width space, non-joiner and joiner, line and paragraph separators,
    # the byte order mark.
    b"zw\xe2\x80\x8b\xe2\x80\x8c\xe2\x80\x8d\xe2\x80\xa8\xe2\x80\xa9\xef\xbb\xbfend",
]
LOCALES = {"UTF-8": {"LANG": "C.UTF-8"}, "C": {"LC_ALL": "C"}}
DRIVE_LINE = re.compile(rb"^  [A-Z]: ")
ESCAPE = re.compile(rb"\\[0-3][0-7][0-7]")
STEERING = [(0x00, 0x1F), (0x5C, 0x5C), (0x7F, 0x9F), (0x061C, 0x061C), (0x200B, 0x200D), (0x200E, 0x200F),
            (0x2028, 0x2029), (0x202A, 0x202E), (0x2066, 0x2069), (0xFEFF, 0xFEFF)]


skip = brimskip.skip


def unescaped(text):
    return ESCAPE.sub(lambda m: bytes([int(m.group(0)[1:], 8)]), text)


def unsafe_bytes(out, locale):
    """What in out could steer a terminal: a reason, or None."""
    if any((b < 32 and b != 10) or b == 127 for b in out):
        return "control bytes"
    if locale == "C":
        return "bytes from 80h up in a locale that is not UTF-8" if any(b >= 0x80 for b in out) else None
    try:
        text = out.decode("utf-8")
    except UnicodeDecodeError as error:
        return f"bytes that are no UTF-8 ({error})"
    steering = sorted({hex(ord(c)) for c in text if c != "\n" and c != "\\" and
                       any(low <= ord(c) <= high for low, high in STEERING)})
    if steering:
        return f"steering characters {steering}"
    if len(ESCAPE.findall(out)) != out.count(b"\\"):
        return "a backslash that starts no escape"
    return None


def run(exe, args, cwd, env):
    done = subprocess.run([exe, *args], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                          env=dict(os.environ, **env))
    return done


def inside(exe):
    check = brimcopy.Checks()
    work = tempfile.mkdtemp(prefix="brim-outside-")
    mounted = []
    try:
        for n, name in enumerate(NAMES):
            image = os.path.join(work, f"volume{n}.img")
            brimmount.make_image(image, 4 << 20, "mkfs.ext2")
            mount_point = os.path.join(os.fsencode(work), name)
            os.mkdir(mount_point)
            failure = brimmount.loop_mount(image, mount_point)
            if failure:
                return skip("cannot loop-mount an image here: " + failure)
            mounted.append(mount_point)

        letters = {}
        for locale, env in LOCALES.items():
            for args in (["/?"], ["--help"]):
                what = f"{' '.join(args)} in the {locale} locale"
                done = run(exe, args, work, env)
                check(f"{what}: exit status", done.returncode == 0, repr(done.stderr))
                out = done.stdout
                reason = unsafe_bytes(out, locale)
                check(f"{what}: nothing steers the terminal", reason is None, f"{reason}:\n{out!r}")
                lines = out.split(b"\n")
                table = lines[next(i for i, line in enumerate(lines) if line.startswith(b"Drives of this machine")) + 1:]
                stray = [line for line in table if line and not DRIVE_LINE.match(line)]
                check(f"{what}: every line of the drive table is a drive", not stray, repr(stray))
                for mount_point in mounted:
                    # The mount point is the word after the letter (and the current drive's mark); undoing the
                    # escapes gives back its name, so nothing was lost or added.
                    ours = [line for line in table if DRIVE_LINE.match(line) and
                            unescaped(line.split()[1 if line.split()[1] != b"*" else 2]) == mount_point]
                    check(f"{what}: {mount_point!r} has one whole drive line", len(ours) == 1 and
                          b" ext2 " in ours[0] and b"used" in ours[0], b"\n".join(table).decode(errors="replace"))
                    if ours:
                        letters[mount_point] = ours[0][2:3].decode()

        # /N on a list that watches both drives: one line, nothing in it that steers.
        check("both drives have letters", len(letters) == len(mounted), repr(letters))
        if len(letters) == len(mounted):
            record = "C95" + "".join(letters[m] + "99" for m in mounted)
            record += "-00" * ((30 - len(record)) // 3)
            program = brimcopy.copy_with_record(exe, record)
            try:
                for locale, env in LOCALES.items():
                    done = run(os.path.join(program, "BRIMWARN.EXE"), ["/N"], program, env)
                    out = done.stdout
                    print(f"/N in the {locale} locale: {out!r}")
                    check(f"/N in the {locale} locale: a plugin status", done.returncode in (0, 1, 2, 3), repr(done))
                    reason = unsafe_bytes(out, locale)
                    check(f"/N in the {locale} locale: nothing steers the terminal", reason is None, f"{reason}: {out!r}")
                    check(f"/N in the {locale} locale: one line, one perfdata bar",
                          out.count(b"\n") == 1 and out.endswith(b"\n") and out.count(b"|") <= 1, repr(out))
            finally:
                shutil.rmtree(program, ignore_errors=True)
        return check.report()
    finally:
        brimmount.unmount_and_remove(mounted, work)


def main():
    return brimmount.main_in_private_namespace(__file__, inside, INSIDE, ["mkfs.ext2"])


if __name__ == "__main__":
    sys.exit(main())
