#!/usr/bin/env python3
"""Random operation sequences on random databanks, run through the real xeb (one
`xeb --log batch` a sequence) and through the model in databank_model.py: the databank
bytes, the printed values, the exit statuses and the Database_IO.log messages must agree.

usage: differential.py --xeb PATH (--sequences N | --seconds S) [--seed N] [--keep DIR]
Exit 1 at the first disagreement, which is written to DIR (a replayable description).
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import databank_model  # noqa: E402

NAMES = [b"C:\\bank\\data.dat", b"C:\\bank\\List.DAT"]
KEYS = [b"name", b"Other", b"A", b"key one", b"NAME1", b"NAME2", b"NAME3", b"name10", b"Surname", b"x",
        b"caf\xe9", b"TDS", b"INTERNAL FLAG"]
VALUES = [b"a", b"b", b"c", b"", b" ", b"  v ", b"B=C", b"=x", b"x=", b" y = ", b"1", b"3", b"old", b"Hello",
          b"caf\xc9", b"%|["]
BASES = [b"NAME", b"name", b" Name ", b"X", b"", b" ", b"nam"]
STAMP = re.compile(rb"(?:^|\r\n)\d\d-\d\d-\d{4} \d\d:\d\d:\d\d(?:\.\d+)?\| ")


def any_case(rng, text):
    if rng.random() < 0.5:
        return text
    return bytes(c ^ 32 if rng.random() < 0.4 and (65 <= c <= 90 or 97 <= c <= 122) else c for c in text)


def spaced(rng, text):
    return b" " * rng.choice([0, 0, 1, 2]) + text + b" " * rng.choice([0, 0, 1, 3])


def random_line(rng):
    kind = rng.random()
    if kind < 0.55:
        key = any_case(rng, rng.choice(KEYS + [b"NAME" + str(rng.randint(1, 5)).encode()]))
        return spaced(rng, key) + b"=" + spaced(rng, rng.choice(VALUES))
    return rng.choice([b"comment line", b"# note", b"", b"   ", b"=stray", b"Empty=", b"Empty=  ",
                       b"INTERNAL FLAG = EXISTS!", b"no equals here", b" = spaced stray", b"A=B=C"])


def random_file(rng):
    shape = rng.random()
    if shape < 0.15:
        return None
    if shape < 0.22:
        return b""
    ending = rng.choice([b"\r\n", b"\n", b"\r", None])
    parts = []
    for _ in range(rng.randint(1, 9)):
        parts.append(random_line(rng))
        parts.append(ending or rng.choice([b"\r\n", b"\n", b"\r"]))
    if rng.random() < 0.3:
        parts.pop()  # the last line without its break
    return b"".join(parts)


def random_key(rng):
    if rng.random() < 0.08:
        return rng.choice([b"", b"  ", b"a=b", b"=", b"k\r\ney"])
    return spaced(rng, any_case(rng, rng.choice(KEYS)))


def random_value(rng):
    if rng.random() < 0.05:
        return rng.choice([b"v\r\nw", b"\n", b"ends\r"])
    return rng.choice(VALUES)


def random_command(rng):
    name = NAMES[0] if rng.random() < 0.8 else NAMES[1]
    base = any_case(rng, rng.choice(BASES))
    op = rng.choice(["query"] * 4 + ["set"] * 4 + ["remove", "next-serial", "append-serial", "append-serial",
                     "simple-add-serial", "find-serial", "find-serial-number", "remove-serial-value",
                     "remove-all-serials", "find-entry", "query-line", "count-lines", "delete"])
    if op == "query":
        return [op, name, rng.choice([random_key(rng), b"", b" "])]
    if op == "set":
        return [op, name, random_key(rng), random_value(rng)]
    if op == "remove":
        return [op, name, random_key(rng)]
    if op in ("next-serial", "remove-all-serials"):
        return [op, name, base]
    if op in ("append-serial", "find-serial", "find-serial-number", "remove-serial-value"):
        return [op, name, base, random_value(rng)]
    if op == "simple-add-serial":
        return [op, name, base, random_value(rng), str(rng.choice([-1, 0, 1, 2, 3, 5, 10])).encode()]
    if op == "find-entry":
        return [op, name, rng.choice(VALUES + [b"ell", b"E", b"=", b" "])]
    if op == "query-line":
        return [op, name, str(rng.randint(0, 9)).encode()]
    return [op, name]


def encode(words):
    out = []
    for word in words:
        word = word.encode() if isinstance(word, str) else word
        out.append(b"".join(b"%%%02X" % c if c in (0, 9, 10, 13, 37) else bytes([c]) for c in word))
    return b"\t".join(out) + b"\n"


class Scratch:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="korvan-model-")
        self.drive_c = os.path.join(self.root, "prefix", "drive_c")
        self.env = dict(os.environ, KORVAN_PREFIX=os.path.join(self.root, "prefix"),
                        KORVAN_HOME=os.path.join(self.drive_c, "korvan"), TEMP=os.path.join(self.drive_c, "temp"))
        self.env.pop("XEB", None)
        self.env.pop("TMP", None)

    def host(self, program_path):
        return os.path.join(self.drive_c, program_path[3:].decode("latin-1").replace("\\", "/"))

    def reset(self):
        for folder in ("bank", "korvan", "temp"):
            shutil.rmtree(os.path.join(self.drive_c, folder), ignore_errors=True)
            os.makedirs(os.path.join(self.drive_c, folder))

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def run_sequence(scratch, xeb, files, commands):
    """None when xeb and the model agree, else a description of the first difference."""
    scratch.reset()
    for name, content in files.items():
        if content is not None:
            with open(scratch.host(name), "wb") as f:
                f.write(content)
    model = databank_model.Model({n: c for n, c in files.items() if c is not None}, b"C:\\temp", b"C:\\korvan")
    expected = [model.run(words) for words in commands]
    run = subprocess.run([xeb, "--log", "batch"], input=b"".join(encode(w) for w in commands), env=scratch.env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    found = []
    chunks = re.split(rb"\x1e(-?\d+)\n", run.stdout)
    for i in range(1, len(chunks), 2):
        output = chunks[i - 1]
        found.append((int(chunks[i]), output[:-1] if output.endswith(b"\n") else output))
    if len(found) != len(commands):
        return f"xeb answered {len(found)} of {len(commands)} commands; stderr: {run.stderr!r}"
    for number, ((status, printed), (want_status, want_printed), words) in enumerate(zip(found, expected, commands)):
        want_printed = want_printed if want_printed is not None else b""
        if status != want_status or printed != want_printed:
            return (f"command {number + 1} {words!r}: xeb gave status {status} and {printed!r}, "
                    f"the model {want_status} and {want_printed!r}")
    for name in NAMES:
        on_disk, in_model = read(scratch.host(name)), model.files.get(name)
        if on_disk != in_model:
            return f"databank {name!r}:\n  xeb:   {on_disk!r}\n  model: {in_model!r}"
    log = read(os.path.join(scratch.drive_c, "korvan", "Database_IO.log")) or b""
    messages = STAMP.split(log)[1:]
    if messages:
        messages[-1] = messages[-1][:-2] if messages[-1].endswith(b"\r\n") else messages[-1]
    for number in range(max(len(messages), len(model.log))):
        got = messages[number] if number < len(messages) else None
        want, reason = model.log[number] if number < len(model.log) else (None, False)
        agree = got is not None and want is not None and (
            got.startswith(want) and len(got) > len(want) if reason else got == want)
        if not agree:
            return (f"log message {number + 1}:\n  xeb:   {got!r}\n  model: {want!r}{' + reason' if reason else ''}\n"
                    f"  xeb's log: {messages!r}\n  model's:   {model.log!r}")
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--xeb", required=True)
    parser.add_argument("--sequences", type=int)
    parser.add_argument("--seconds", type=float)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", default=None)
    parser.add_argument("--progress", type=int, default=0, help="a line every N sequences")
    options = parser.parse_args()
    seed = options.seed if options.seed is not None else random.randrange(2**32)
    rng = random.Random(seed)
    scratch = Scratch()
    start, done = time.monotonic(), 0
    try:
        while True:
            if options.sequences is not None and done >= options.sequences:
                break
            if options.seconds is not None and time.monotonic() - start >= options.seconds:
                break
            files = {name: random_file(rng) for name in NAMES}
            commands = [random_command(rng) for _ in range(rng.randint(1, 10))]
            difference = run_sequence(scratch, options.xeb, files, commands)
            if difference is not None:
                report = (f"model_differential: disagreement in sequence {done + 1} (seed {seed})\n"
                          f"files: {files!r}\ncommands: {commands!r}\n{difference}\n")
                print(report, end="")
                if options.keep:
                    with open(options.keep, "w") as f:
                        f.write(report)
                    print(f"kept in {options.keep}")
                return 1
            done += 1
            if options.progress and done % options.progress == 0:
                print(f"model_differential: {done} sequences so far, 0 disagreements", flush=True)
    finally:
        scratch.remove()
    print(f"model_differential: {done} sequences, 0 disagreements")
    return 0


if __name__ == "__main__":
    sys.exit(main())
