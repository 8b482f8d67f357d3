"""A second implementation of the databank rules, written from their step lists and
sharing nothing with the program: the file format, Query, SetEntry, RemoveEntry and
the operations built on them, with the Database_IO.log messages each one writes.

Where the program mends a fault of the step lists, the model follows the mending and
says so where it is applied:
  - keys holding "=", CR or LF, values holding CR or LF, and values whose trimmed text
    ends with "=" are refused (exit status 1, one "==>> refused: " log line), since the
    next rewrite of any key would drop or break such an entry;
  - a blank base is refused by RemoveAllSerials, which would drop every entry (AppendSerial
    and SimpleAddSerial take it and write keys that are bare numbers, as their steps say);
  - RemoveSerialValue looks for the value only among the list's own keys (base1 to the
    last number), changes nothing for a value that none of them holds, and removes the
    only entry of a one-entry list only when that entry holds the value.
Every file is a bytes object; texts are bytes too, as the program treats them.
"""

import math
import re

CRLF = b"\r\n"


def trim(text):
    return text.strip(b" ")


def upper(text):
    return bytes(c - 32 if 97 <= c <= 122 else c for c in text)


def is_blank(text):
    return trim(text) == b""


def split_lines(content):
    """A line ends at CR (a LF right after it skipped), at a lone LF, or at the end."""
    lines, start, size = [], 0, len(content)
    while start < size:
        end = start
        while end < size and content[end] not in (13, 10):
            end += 1
        lines.append(content[start:end])
        if end < size and content[end] == 13 and end + 1 < size and content[end + 1] == 10:
            end += 1
        start = end + 1
    return lines


def entry(line):
    """(key, value) of a line holding "=", both untrimmed; None for other lines."""
    if b"=" not in line:
        return None
    key, value = line.split(b"=", 1)
    return key, value


def contains_no_case(text, needle):
    if needle == b"":
        return text != b""
    return upper(needle) in upper(text)


def number_text(number):
    return str(number).encode()


def leading_number(text):
    """The number a text begins with, leading spaces ignored; 0 when there is none."""
    match = re.match(rb" *([+-]?)(\d*)(?:\.(\d*))?", text)
    digits, fraction = match.group(2), match.group(3) or b""
    if not digits and not fraction:
        return 0
    value = float((digits or b"0") + b"." + (fraction or b"0"))
    if match.group(1) == b"-":
        value = -value
    rounded = round(value)  # to even, as the host rounds
    return rounded if -2**31 <= rounded < 2**31 else 0


class Model:
    def __init__(self, files, temp_dir, run_path):
        self.files = dict(files)  # program path -> bytes (missing when absent)
        self.temp_dir = temp_dir
        self.run_path = run_path
        self.initialized = False
        self.log = []

    # -- Lookups, sets and removals ----------------------------------------------------

    def write_log(self, *pieces):
        """One message; a last piece None stands for a reason of the program's own words."""
        if pieces[-1] is None:
            self.log.append((b"".join(pieces[:-1]), True))
        else:
            self.log.append((b"".join(pieces), False))

    def databank_path(self, name):
        if not self.initialized:
            self.initialized = True
            self.write_log(b"Innitialized databank access with tempdir [", self.temp_dir, b"], runpath [",
                           self.run_path, b"] and wait file [", b"]")
            self.write_log(b"   ")
        path = name if b":" in name else self.run_path + b"\\" + name
        if path.startswith(b"\\"):
            path = self.temp_dir + path
        return path

    def allocate_swap(self, name, path):
        if name == b"C:\\FileLoc":
            folder = b"Root"
        else:
            cut = name[:name.rfind(b"\\")] if b"\\" in name else b""
            folder = cut[cut.rfind(b"\\") + 1:]
        file_word = path[path.rfind(b"\\") + 1:] if path in self.files else b""
        swap = self.temp_dir + b"\\DSP." + folder + b"." + file_word + b".TMP"
        self.write_log(b"Database ", name, b" ==>> allocated swap ", swap)
        return swap

    @staticmethod
    def refused(key, value):
        if b"=" in key or b"\r" in key or b"\n" in key:
            return True
        if b"\r" in value or b"\n" in value:
            return True
        return trim(value).endswith(b"=")

    def set_entry(self, name, key, value):
        if is_blank(name) or is_blank(key):
            return 1
        if self.refused(key, value):
            self.write_log(b"Database ", name, b" Set [", key, b"], [", value, b"] ==>> refused: ", None)
            return 1
        path = self.databank_path(name)
        self.allocate_swap(name, path)
        slot_a = slot_b = slot_c = 0
        wanted = upper(trim(key))
        if path in self.files:
            slot_a, slot_b = 1, 2
            kept = []
            for line in split_lines(self.files[path]):
                pair = entry(line)
                if pair is not None and line.index(b"=") >= 1 and upper(trim(pair[0])) == wanted:
                    continue
                text = trim(line)
                if text == b"" or text.startswith(b"=") or text.endswith(b"="):
                    continue
                kept.append(line + CRLF)
            self.files[path] = b"".join(kept)
        if value != b"":
            slot_c = 1
            self.files[path] = self.files.get(path, b"") + trim(key) + b"=" + trim(value) + CRLF
        self.write_log(b"Database ", name, b" serial ", number_text(slot_a), b" Set [", key, b"], [", value, b"]")
        self.write_log(b"Swap serial ", number_text(slot_b), b" Set")
        if value == b"":
            self.write_log(b" Blank entry ==>> Property removed from databank")
        if slot_c:
            self.write_log(b" Append/Replace serial ", number_text(slot_c), b" Set")
        return 0

    def first_value(self, content, key):
        wanted = upper(trim(key))
        for line in split_lines(content):
            pair = entry(line)
            if pair is not None and upper(trim(pair[0])) == wanted:
                return trim(pair[1])
        return None

    def query(self, name, key):
        if key == b"":
            return b""
        path = self.databank_path(name)
        content = self.files.get(path)
        if not content:
            return b""
        found = self.first_value(content, key)
        if found == b"":
            self.remove_entry(name, key)
        result = found or b""
        self.write_log(b"Database ", name, b" serial 1 Query [", key, b"] ==>> [", result, b"]")
        return result

    def remove_entry(self, name, key):
        self.write_log(b"Database ", name, b" serial 0 RemoveEntry [", key, b"]")
        return self.set_entry(name, key, b"")

    # -- Serial entries and the rest ---------------------------------------------------

    def next_serial(self, name, base):
        number = 0
        while True:
            number += 1
            if self.query(name, base + number_text(number)) == b"":
                return number

    def append_serial(self, name, base, value):
        self.write_log(b"Database ", name, b" Append serial [", base, b"] [", value, b"]")
        if self.refused(base, value) or is_blank(name):
            self.write_log(b"Database ", name, b" Append serial [", base, b"] [", value, b"] ==>> refused: ", None)
            return 1
        return self.set_entry(name, base + number_text(self.next_serial(name, base)), value)

    def simple_add_serial(self, name, base, value, number):
        key = trim(base) + number_text(number)
        if self.refused(key, value) or is_blank(name):
            self.write_log(b"Database ", name, b" SimpleAddSerial [", base, b"], [", value, b"] ==>> refused: ", None)
            return 1
        path = self.databank_path(name)
        self.remove_entry(name, key)
        self.files[path] = self.files.get(path, b"") + key + b"=" + value + CRLF
        self.write_log(b"Database ", name, b" serial 1 SimpleAddSerial [", base, b"], [", value, b"]")
        return 0

    def find_serial(self, name, base, value):
        path = self.databank_path(name)
        result, slot = b"", 0
        if path in self.files:
            slot = 1
            wanted_base, wanted_value = upper(trim(base)), upper(trim(value))
            for line in split_lines(self.files[path]):
                pair = entry(line)
                if pair is None:
                    continue
                if contains_no_case(trim(pair[0]), wanted_base) and upper(trim(pair[1])) == wanted_value:
                    result = trim(pair[0])
        self.write_log(b"Database ", name, b" serial ", number_text(slot), b" FindSerial ==>> [", result, b"]")
        return result

    def find_serial_number(self, name, base, value):
        key = self.find_serial(name, base, value)
        return leading_number(key[len(base):])

    def remove_serial_value(self, name, base, value):
        # The value is looked for among the list's own keys only (base1 to the last
        # number), not through find_serial's "contains" key match.
        values = []
        while True:
            found = self.query(name, base + number_text(len(values) + 1))
            if found == b"":
                break
            values.append(found)
        last = len(values)
        holder = 0
        for number in range(last, 0, -1):
            if upper(values[number - 1]) == upper(trim(value)):
                holder = number
                break
        if holder == 0:
            return 0
        last_key = base + number_text(last)
        if last == 1:
            return self.remove_entry(name, last_key)
        last_value = self.query(name, last_key)
        status = self.set_entry(name, base + number_text(holder), last_value)
        return status or self.remove_entry(name, last_key)

    def remove_all_serials(self, name, base):
        if is_blank(base) or is_blank(name):
            self.write_log(b"Database ", name, b" serial 0 RemoveAllSerials [", base, b"]")
            self.write_log(b"Swap serial 0 RemoveAllSerials")
            return 1
        path = self.databank_path(name)
        self.allocate_swap(name, path)
        slot_a = slot_b = 0
        if path in self.files:
            slot_a, slot_b = 1, 2
            wanted = upper(trim(base))
            kept = []
            for line in split_lines(self.files[path]):
                pair = entry(line)
                if pair is not None and wanted in upper(trim(pair[0])):
                    continue
                kept.append(line + CRLF)
            self.files[path] = b"".join(kept)
        self.write_log(b"Database ", name, b" serial ", number_text(slot_a), b" RemoveAllSerials [", base, b"]")
        self.write_log(b"Swap serial ", number_text(slot_b), b" RemoveAllSerials")
        return 0

    def find_entry(self, name, text):
        path = self.databank_path(name)
        result, slot = b"", 0
        if path in self.files:
            slot = 1
            for line in split_lines(self.files[path]):
                pair = entry(line)
                if pair is not None and contains_no_case(pair[1], trim(text)):
                    result = trim(pair[0])
        self.write_log(b"Database ", name, b" serial ", number_text(slot), b" FindEntry [", text, b"] ==>> [", result, b"]")
        return result

    def query_by_line_number(self, name, line):
        path = self.databank_path(name)
        content = self.files.get(path)
        if not content:
            return b"", b""
        key = value = b""
        lines = split_lines(content)
        if 1 <= line <= len(lines):
            pair = entry(lines[line - 1])
            if pair is not None:
                key, value = trim(pair[0]), trim(pair[1])
        self.write_log(b"Database ", name, b" serial 1 QueryByLineNumber [", number_text(line), b"] ==>> [",
                       key, b"=", value, b"]")
        return key, value

    def count_lines(self, name):
        path = self.databank_path(name)
        content = self.files.get(path)
        if not content:
            return 0
        lines = split_lines(content)
        count = len(lines) - (1 if lines and lines[-1] == b"" else 0)
        self.write_log(b"Database ", name, b" serial 1==>> [", number_text(count), b"]")
        return count

    def delete_databank(self, name):
        self.files.pop(self.databank_path(name), None)
        return 0

    # -- xeb's view: a command's words in, its printed line and exit status out --------

    # xeb's readers look at the databank first, so that one it cannot read gives an exit
    # status of its own: the name is resolved before the operation runs.
    LOOKS_FIRST = ("query", "next-serial", "find-serial", "find-serial-number", "find-entry", "query-line", "count-lines")

    def run(self, words):
        command, args = words[0], words[1:]
        if command in self.LOOKS_FIRST:
            self.databank_path(args[0])
        if command == "query":
            return 0, self.query(*args)
        if command == "set":
            return self.set_entry(*args), None
        if command == "remove":
            return self.remove_entry(*args), None
        if command == "next-serial":
            return 0, number_text(self.next_serial(*args))
        if command == "append-serial":
            return self.append_serial(*args), None
        if command == "simple-add-serial":
            return self.simple_add_serial(args[0], args[1], args[2], int(args[3])), None
        if command == "find-serial":
            return 0, self.find_serial(*args)
        if command == "find-serial-number":
            return 0, number_text(self.find_serial_number(*args))
        if command == "remove-serial-value":
            return self.remove_serial_value(*args), None
        if command == "remove-all-serials":
            return self.remove_all_serials(*args), None
        if command == "find-entry":
            return 0, self.find_entry(*args)
        if command == "query-line":
            key, value = self.query_by_line_number(args[0], int(args[1]))
            return 0, key + b"=" + value
        if command == "count-lines":
            return 0, number_text(self.count_lines(*args))
        if command == "delete":
            return self.delete_databank(*args), None
        raise ValueError(command)
