#!/usr/bin/env python3
"""Writes the manual page korvan.1 from the user guide, so that both say the same.

    guide_to_man.py GUIDE.md VERSION KORVAN.1

The guide keeps to a small part of Markdown: "#" headings, paragraphs, "- " and "1. "
lists whose items go on in lines indented by spaces, code blocks indented by four
spaces, tables of "|" rows, pictures on lines of their own, `code` and **strong**.
A picture has no place in a manual page and is left out.
"""
import re
import sys


def escape(text):
    text = text.replace("\\", "\\e")
    text = re.sub(r"`([^`]*)`", lambda m: "\\fB" + m.group(1) + "\\fR", text)
    text = re.sub(r"\*\*([^*]*)\*\*", lambda m: "\\fB" + m.group(1) + "\\fR", text)
    return text


def line(text):
    """A text line of roff: a leading "." or "'" would be read as a request."""
    text = escape(text)
    return "\\&" + text if text[:1] in (".", "'") else text


def cells(row):
    return [cell.strip() for cell in row.strip().strip("|").split("|")]


def convert(markdown, version):
    out = [".TH KORVAN 1 \"\" \"Korvan %s\" \"User Commands\"" % version, ".nh", ".ad l",
           ".SH NAME", "korvan \\- feed script files to VELT and run objectives lists",
           ".SH SYNOPSIS", ".B korvan"]
    lines = markdown.split("\n")
    i = 0
    first_heading = True
    while i < len(lines):
        text = lines[i]
        if not text.strip():
            i += 1
            continue
        if text.startswith("# "):
            if first_heading:
                out.append(".SH DESCRIPTION")
                first_heading = False
            i += 1
            continue
        if text.startswith("## "):
            out.append(".SH " + escape(text[3:]).upper())
            i += 1
            continue
        if text.startswith("### "):
            out.append(".SS " + escape(text[4:]))
            i += 1
            continue
        if text.startswith("!["):
            i += 1
            continue
        if text.startswith("    "):
            out += [".PP", ".nf", ".RS 4"]
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                if lines[i].strip():
                    out.append(line(lines[i][4:]))
                i += 1
            out += [".RE", ".fi"]
            continue
        if text.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(cells(lines[i]))
                i += 1
            header, body = rows[0], [row for row in rows[2:]]
            out.append(".PP")
            out.append(" \\(em ".join(line(cell) for cell in header))
            for row in body:
                out += [".TP", line(row[0]), " \\(em ".join(line(cell) for cell in row[1:])]
            continue
        bullet = re.match(r"^(- |\d+\. )", text)
        if bullet:
            mark = "\\(bu" if bullet.group(1) == "- " else bullet.group(1).strip()
            item = [text[len(bullet.group(1)):]]
            i += 1
            while i < len(lines) and lines[i].startswith("  ") and not lines[i].startswith("    " * 2):
                if lines[i].startswith("       ") and lines[i].strip() and item and not lines[i - 1].strip():
                    break
                if not lines[i].strip():
                    break
                item.append(lines[i].strip())
                i += 1
            out += [".IP %s 4" % mark] + [line(part) for part in item]
            # A code block inside a list item (indented by seven spaces).
            while i + 1 < len(lines) and not lines[i].strip() and lines[i + 1].startswith("       "):
                i += 1
                out += [".RS 4", ".nf"]
                while i < len(lines) and lines[i].startswith("       "):
                    out.append(line(lines[i][7:]))
                    i += 1
                out += [".fi", ".RE"]
            continue
        paragraph = []
        while i < len(lines) and lines[i].strip() and not re.match(r"^(#|\||- |\d+\. |    |!\[)", lines[i]):
            paragraph.append(lines[i].strip())
            i += 1
        out.append(".PP")
        out += [line(part) for part in paragraph]
    out += [".SH SEE ALSO", ".BR xeb (1),", ".BR velt-standin (1)"]
    return "\n".join(out) + "\n"


def main():
    guide, version, target = sys.argv[1:4]
    with open(guide, encoding="utf-8") as source:
        page = convert(source.read(), version)
    with open(target, "w", encoding="utf-8") as out:
        out.write(page)


if __name__ == "__main__":
    main()
