#!/usr/bin/env bash
# The manual page korvan(1) says what the user guide says: every paragraph, list item,
# table row and line of an example of docs/guide.md is found, word for word, in the page
# as man renders it. The pictures are the guide's only.
#   guide_test.sh GUIDE.md KORVAN.1
set -euo pipefail
guide=$1
page=$2
rendered="$(LC_ALL=C.UTF-8 MANWIDTH=10000 man -l "$page" 2>/dev/null | col -b)"
GUIDE="$guide" RENDERED="$rendered" python3 - <<'PY'
import os, re, sys

def words(text):
    text = re.sub(r"[`*]", "", text)
    return " ".join(re.findall(r"[A-Za-z0-9]+", text))

page = words(os.environ["RENDERED"])
blocks, current = [], []
for raw in open(os.environ["GUIDE"], encoding="utf-8").read().split("\n"):
    if raw.startswith("![") or raw.startswith("#") or re.match(r"^\|[-| ]+\|$", raw):
        continue
    if raw.startswith("|") or raw.startswith("    ") or not raw.strip() or re.match(r"^(- |\d+\. )", raw):
        if current:
            blocks.append(" ".join(current))
        current = []
        if raw.startswith("|") or raw.startswith("    "):
            blocks.append(raw)
            continue
    if raw.strip():
        current.append(re.sub(r"^(- |\d+\. )", "", raw.strip()))
if current:
    blocks.append(" ".join(current))
missing = [block for block in blocks if words(block) and words(block) not in page]
for block in missing:
    print("FAILED: not in the manual page: " + block.strip())
if missing:
    sys.exit(1)
print("ok: %d parts of the guide are in the manual page" % len(blocks))
PY
