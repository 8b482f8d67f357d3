"""xeb killed at every system call of one operation, one run per call.

For each of set, remove, append-serial, write-entry and delete-top on a small databank
or interface file: the operation is traced once to list its system calls; then, for
every call from the first that touches the scratch prefix on, it runs again under strace
with SIGKILL injected at exactly that call (the k-th call of that name). After each kill:
  - the file is its old content or its new content, byte for byte;
  - the next operation of the same kind succeeds at once: well before the grace, which
    is set high here, so that no wait for a stale lock can pass unnoticed;
  - nothing is left behind in the file's folder or the temp folder: no new file, no
    kept file, no swap.

    killed_at_every_call.py XEB
Exit status 77 when strace is missing or may not trace here.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

XEB = os.path.realpath(sys.argv[1])
GRACE = 30           # KORVAN_STALE_SECONDS for every run
AT_ONCE = GRACE / 6  # the next operation must end well before the grace
HEADER = rb"--- Entry by DOD Default on \d\d-\d\d-\d{4} \d\d:\d\d:\d\d\.\d+\r\n"

DATABANK = b"".join(b"key%d=value %d\r\n" % (i, i) for i in range(1, 6)) + b"L1=x\r\nL2=y\r\n"
ENTRY = b"--- Entry by DOD Default on 12-13-2026 10:00:00.25\r\nSET SOURCE = 0.0.0.0\r\n"
QUEUE = ENTRY + b"first\r\n" + ENTRY + b"second\r\n" + ENTRY + b"third\r\n"


def lines_without(content, key):
    return b"".join(line + b"\r\n" for line in content.split(b"\r\n")[:-1] if not line.startswith(key + b"="))


# Each operation: the file it works on, its content before, the command, whether an
# after-content is new (a function of the bytes), and the next operation of its kind
# with what it must leave.
OPERATIONS = [
    {
        "name": "set", "file": "db", "before": DATABANK,
        "command": ["set", "db", "key2", "changed"],
        "is_new": lambda after: after == lines_without(DATABANK, b"key2") + b"key2=changed\r\n",
        "next": ["set", "db", "next", "v"],
        "next_holds": lambda after: after.endswith(b"next=v\r\n"),
    },
    {
        "name": "remove", "file": "db", "before": DATABANK,
        "command": ["remove", "db", "key3"],
        "is_new": lambda after: after == lines_without(DATABANK, b"key3"),
        "next": ["remove", "db", "key4"],
        "next_holds": lambda after: b"key4=" not in after and b"key5=value 5" in after,
    },
    {
        "name": "append-serial", "file": "db", "before": DATABANK,
        "command": ["append-serial", "db", "L", "z"],
        "is_new": lambda after: after == DATABANK + b"L3=z\r\n",
        "next": ["append-serial", "db", "L", "w"],
        "next_holds": lambda after: after.endswith(b"=w\r\n") and after.count(b"L") >= 3,
    },
    {
        "name": "write-entry", "file": "PO.txt", "before": QUEUE,
        "command": ["write-entry", "PO.txt", "fourth"],
        "is_new": lambda after: after.startswith(QUEUE)
        and re.fullmatch(HEADER + rb"SET SOURCE = 0\.0\.0\.0\r\nfourth\r\n", after[len(QUEUE):]) is not None,
        "next": ["write-entry", "PO.txt", "fifth"],
        "next_holds": lambda after: after.endswith(b"fifth\r\n"),
    },
    {
        "name": "delete-top", "file": "PO.txt", "before": QUEUE,
        "command": ["delete-top", "PO.txt"],
        "is_new": lambda after: after == QUEUE[QUEUE.index(b"second") - len(ENTRY):],
        "next": ["delete-top", "PO.txt"],
        "next_holds": lambda after: b"first" not in after and b"third" in after,
    },
]

# delete-top once more with the temp folder on another file system (/dev/shm, where it is
# one): the rest of the file is then written beside it, not in the temp folder.
ELSEWHERE = dict(OPERATIONS[-1], name="delete-top, temp folder elsewhere", temp_elsewhere=True)


class Prefix:
    """A scratch prefix: program folder C:\\korvan, temp folder C:\\temp."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="korvan-killed-")
        self.home = os.path.join(self.root, "prefix/drive_c/korvan")
        self.local_temp = self.temp = os.path.join(self.root, "prefix/drive_c/temp")
        self.elsewhere = None
        if os.path.isdir("/dev/shm") and os.stat("/dev/shm").st_dev != os.stat(self.root).st_dev:
            self.elsewhere = tempfile.mkdtemp(prefix="korvan-killed-temp-", dir="/dev/shm")
        self.env = dict(os.environ, KORVAN_PREFIX=os.path.join(self.root, "prefix"), KORVAN_HOME=self.home,
                        TEMP=self.temp, KORVAN_STALE_SECONDS=str(GRACE))
        for name in ("XEB", "TMP"):
            self.env.pop(name, None)

    def reset(self, operation):
        self.temp = self.elsewhere if operation.get("temp_elsewhere") else self.local_temp
        self.env["TEMP"] = self.temp
        for folder in (self.home, self.temp):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        with open(os.path.join(self.home, operation["file"]), "wb") as file:
            file.write(operation["before"])

    def content(self, operation):
        try:
            with open(os.path.join(self.home, operation["file"]), "rb") as file:
                return file.read()
        except FileNotFoundError:
            return None

    def leftovers(self, operation):
        left = [name for name in os.listdir(self.home) if name != operation["file"]]
        return left + os.listdir(self.temp)

    def xeb(self, arguments, strace=None, timeout=GRACE * 2):
        command = (strace or []) + [XEB] + arguments
        return subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)


def system_calls(prefix, operation):
    """The calls of one run, in order, as (name, k) for the k-th call of that name, from
    the first call that names the scratch prefix on."""
    prefix.reset(operation)
    trace = os.path.join(prefix.root, "trace")
    prefix.xeb(operation["command"], ["strace", "-f", "-qq", "-o", trace])
    calls, counts, started = [], {}, False
    with open(trace, errors="replace") as lines:
        for line in lines:
            found = re.match(r"^\d+\s+(?:<\.\.\. )?([a-z0-9_]+)\(", line)
            if not found or "resumed>" in line:
                continue
            name = found.group(1)
            counts[name] = counts.get(name, 0) + 1
            started = started or prefix.root in line
            if started and name not in ("exit_group", "exit"):
                calls.append((name, counts[name]))
    return calls


def main():
    if shutil.which("strace") is None:
        print("SKIPPED: strace is not installed")
        return 77
    prefix = Prefix()
    try:
        probe = subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"], capture_output=True)
        if probe.returncode != 0:
            print("SKIPPED: strace may not trace here: " + probe.stderr.decode(errors="replace").strip())
            return 77
        failures = []
        operations = OPERATIONS + ([ELSEWHERE] if prefix.elsewhere else [])
        if not prefix.elsewhere:
            print("no other file system for the temp folder here: delete-top runs with it beside the file only")
        for operation in operations:
            calls = system_calls(prefix, operation)
            if len(calls) < 10:
                failures.append("%s: only %d calls traced" % (operation["name"], len(calls)))
                continue
            olds = news = cleaned = 0
            for name, k in calls:
                point = "%s killed at %s #%d" % (operation["name"], name, k)
                prefix.reset(operation)
                injected = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + name,
                            "-e", "inject=%s:signal=KILL:when=%d" % (name, k)]
                prefix.xeb(operation["command"], injected)
                after = prefix.content(operation)
                problems = []
                if after == operation["before"]:
                    olds += 1
                elif after is not None and operation["is_new"](after):
                    news += 1
                else:
                    problems.append("the file is neither old nor new: %r" % (after[-120:] if after else after))
                left_by_kill = prefix.leftovers(operation)
                started = time.monotonic()
                try:
                    following = prefix.xeb(operation["next"], timeout=AT_ONCE)
                    took = time.monotonic() - started
                    if following.returncode != 0:
                        problems.append("the next %s failed: %s" % (operation["name"],
                                                                    following.stderr.decode(errors="replace").strip()))
                    elif not operation["next_holds"](prefix.content(operation) or b""):
                        problems.append("the next %s did not make its change" % operation["name"])
                    if took > AT_ONCE:
                        problems.append("waited: the next %s took %.1f s" % (operation["name"], took))
                except subprocess.TimeoutExpired:
                    problems.append("waited: the next %s did not end within %d s" % (operation["name"], AT_ONCE))
                left = prefix.leftovers(operation)
                if left_by_kill and not left:
                    cleaned += 1
                if left:
                    problems.append("left behind: " + ", ".join(sorted(left)))
                if problems:
                    failures.append(point + ": " + "; ".join(problems))
            print("%s: %d kill points, %d left the old content, %d the new; %d left files that the next one removed"
                  % (operation["name"], len(calls), olds, news, cleaned))
            if olds == 0 or news == 0:
                failures.append("%s: the kills never landed on both sides of the change" % operation["name"])
        for line in failures:
            print("FAILED: " + line)
        print("%d kill points failed" % len(failures))
        return 1 if failures else 0
    finally:
        shutil.rmtree(prefix.root, ignore_errors=True)
        if prefix.elsewhere:
            shutil.rmtree(prefix.elsewhere, ignore_errors=True)



if __name__ == "__main__":
    sys.exit(main())
