"""The box driver (tools/wintest ulvboxdrive) run from the tests: it finds the markup message box
(or the window class named by `box_class`, such as the inform dialog's) of another process,
describes it and plays its user. See its source for the verbs and for the lines "info" prints."""
import os
import re
import subprocess
import tempfile

import ulvtest


def drive(*args, box_class=None, timeout=180, encoding="latin-1"):
    """Runs the driver with `args`; returns its exit code (0 done, 1 no box) and what it printed.
    The wait of "info" and "gone" (milliseconds) and `timeout` (seconds) are stretched as every
    wait of the harness is."""
    args = [str(a) for a in args]
    if args[0] in ("info", "gone") and len(args) > 1:
        args[1] = str(ulvtest.stretched(int(args[1])))
    env = dict(os.environ, ULV_BOX_CLASS=box_class) if box_class else None
    # Into a file, not a pipe: Wine's service processes started along with a program inherit its
    # handles and would hold a pipe open long after the program has ended.
    with tempfile.TemporaryFile() as out:
        rc = subprocess.run([ulvtest.WINE_RUN, ulvtest.BOXDRIVE, *args], stdout=out, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL, env=env, timeout=ulvtest.stretched(timeout)).returncode
        out.seek(0)
        return rc, out.read().decode(encoding)


def unescape(text):
    """A text as the box holds it, from the driver's escaped form (\\\\, \\r, \\n, \\t)."""
    return re.sub(r"\\(.)", lambda m: {"r": "\r", "n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), text)


class Reading:
    """What "info" printed of a box: the rest of its lines by their first word, in their order."""

    def __init__(self, output):
        self.output = output
        self.fields = {}
        for line in output.splitlines():
            key, _, value = line.partition(" ")
            self.fields.setdefault(key, []).append(value)

    def first(self, key, default=""):
        return self.fields.get(key, [default])[0]

    @property
    def caption(self):
        return self.first("caption")

    @property
    def plain_escaped(self):
        """The text control's text as the driver wrote it (line breaks as \\r\\n)."""
        return self.first("plain")

    @property
    def text(self):
        """The text control's text, line breaks as "\\n"."""
        return unescape(self.plain_escaped).replace("\r\n", "\n")

    def buttons(self):
        """The texts of the box's buttons, left to right as the box made them."""
        children = [value.split(" ", 11) for value in self.fields.get("child", [])]
        return [unescape(c[11]) if len(c) > 11 else "" for c in children if c[1].lower() == "button"]


def read(timeout_ms=60000, box_class=None, encoding="latin-1"):
    """The box on screen once there is one (within `timeout_ms`), else None."""
    rc, out = drive("info", timeout_ms, box_class=box_class, encoding=encoding)
    return Reading(out) if rc == 0 else None


def click(index, box_class=None, check=False):
    """Presses button `index` (0 the leftmost); returns the driver's exit code. With `check`, a
    click that found no box raises CalledProcessError."""
    rc = drive("click", index, box_class=box_class, timeout=120)[0]
    if check and rc != 0:
        raise subprocess.CalledProcessError(rc, [ulvtest.BOXDRIVE, "click", str(index)])
    return rc


def is_open(box_class=None):
    return drive("gone", 0, box_class=box_class, timeout=120)[0] != 0


def gone(timeout_ms, box_class=None):
    """Whether no box is left within `timeout_ms`."""
    return drive("gone", timeout_ms, box_class=box_class, timeout=120)[0] == 0
