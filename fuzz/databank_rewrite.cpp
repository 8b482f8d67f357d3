// databank_rewrite.cpp - every rewrite of a databank on arbitrary file bytes: the lines
// it must keep are kept byte for byte and in order (each ended by CR LF), the lines it
// must drop are gone, a refused change leaves the file as it was, and what was stored
// reads back, also after the next rewrite of another key.
//
// Input: operation byte, NUL, key or base, NUL, value, NUL, number, NUL, file bytes.
// The operation's high bit says the databank is missing.
#include <climits>
#include <cstdlib>
#include <string>

#include "databank/data.h"
#include "support.h"

namespace {

const char* const kName = "C:\\fuzz\\bank.dat";

std::string Host() { return fuzz::DriveC() + "/fuzz/bank.dat"; }

bool HasBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The key of an entry as the lookups see it, or false for a line without "=".
bool EntryKey(std::string_view line, std::string& keyUpper) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  keyUpper = fuzz::UpperAscii(fuzz::TrimSpaces(line.substr(0, equals)));
  return true;
}

// What a set of `key` keeps: no entry of the key (an "=" at the start does not make
// one), no blank line, no line beginning or ending with "=" once trimmed.
bool KeptOnSet(std::string_view line, const std::string& keyUpper) {
  const std::size_t equals = line.find('=');
  std::string lineKey;
  if (equals != std::string_view::npos && equals > 0 && EntryKey(line, lineKey) && lineKey == keyUpper) return false;
  const std::string text = fuzz::TrimSpaces(line);
  return !(text.empty() || text.front() == '=' || text.back() == '=');
}

template <typename Keep>
std::string KeptLines(std::string_view before, Keep keep) {
  std::string out;
  for (std::string_view line : fuzz::SplitLines(before)) {
    if (keep(line)) out.append(line).append("\r\n");
  }
  return out;
}

// The value of the first entry of the key in the bytes, as a reader must find it.
bool FirstValue(std::string_view bytes, const std::string& keyUpper, std::string& value) {
  for (std::string_view line : fuzz::SplitLines(bytes)) {
    std::string lineKey;
    if (EntryKey(line, lineKey) && lineKey == keyUpper) {
      value = fuzz::TrimSpaces(line.substr(line.find('=') + 1));
      return true;
    }
  }
  return false;
}

void ExpectFile(std::string_view what, const std::string& expected) {
  bool exists = false;
  const std::string found = fuzz::ReadHostFile(Host(), &exists);
  if (found != expected) fuzz::Broken(what, expected, found);
}

void ExpectUnchanged(std::string_view what, bool existed, std::string_view before) {
  bool exists = false;
  const std::string found = fuzz::ReadHostFile(Host(), &exists);
  if (exists != existed || found != before) fuzz::Broken(what, before, found);
}

// Every entry of the rewritten file parses again to the value a reader finds first.
void ExpectReadsBack(const std::string& after) {
  int checked = 0;
  for (std::string_view line : fuzz::SplitLines(after)) {
    std::string keyUpper;
    if (!EntryKey(line, keyUpper) || fuzz::TrimSpaces(keyUpper).empty() || HasBreak(keyUpper)) continue;
    std::string expected;
    FirstValue(after, keyUpper, expected);
    if (expected.empty()) continue;  // a Query of an empty value rewrites the file
    const std::string found = Data::Query(fuzz::Program(), kName, keyUpper);
    if (found != expected) fuzz::Broken("a rewritten entry reads back", expected, found);
    if (++checked == 6) break;
  }
}

void SetEntry(std::string_view key, std::string_view value, bool existed, std::string_view before) {
  const platform::Outcome outcome = Data::TrySetEntry(fuzz::Program(), kName, key, value);
  const bool refused = fuzz::TrimSpaces(key).empty() || key.find('=') != std::string_view::npos || HasBreak(key) ||
                       HasBreak(value);
  const std::string trimmed = fuzz::TrimSpaces(value);
  const bool endsWithEquals = !trimmed.empty() && trimmed.back() == '=';
  if (!outcome) {
    if (!refused && !endsWithEquals) {
      fuzz::Broken("a set of a plain key and value fails", std::string(key) + "=" + std::string(value),
                   outcome.reason);
    }
    ExpectUnchanged("a refused set leaves the file as it was", existed, before);
    return;
  }
  if (refused) fuzz::Broken("a key or value that breaks the file is refused", key, value);
  const std::string keyUpper = fuzz::UpperAscii(fuzz::TrimSpaces(key));
  std::string expected;
  if (existed) expected = KeptLines(before, [&](std::string_view line) { return KeptOnSet(line, keyUpper); });
  if (!value.empty()) expected += fuzz::TrimSpaces(key) + "=" + fuzz::TrimSpaces(value) + "\r\n";
  if (existed || !value.empty()) {
    ExpectFile("set: kept lines in order, then the entry", expected);
  } else {
    ExpectUnchanged("a removal from a missing databank creates nothing", false, "");
  }
  ExpectReadsBack(expected);

  // What was stored survives the next rewrite of another key.
  if (trimmed.empty()) return;
  const std::string other = keyUpper == "FUZZ OTHER" ? "FUZZ OTHER2" : "FUZZ OTHER";
  Data::SetEntry(fuzz::Program(), kName, other, "1");
  const std::string found = Data::Query(fuzz::Program(), kName, key);
  if (found != fuzz::TrimSpaces(value)) fuzz::Broken("a stored value survives the next rewrite", value, found);
}

void RemoveAllSerials(std::string_view base, bool existed, std::string_view before) {
  const platform::Outcome outcome = Data::TryRemoveAllSerials(fuzz::Program(), kName, base);
  if (!outcome) {
    ExpectUnchanged("a refused removal leaves the file as it was", existed, before);
    return;
  }
  if (fuzz::TrimSpaces(base).empty()) fuzz::Broken("a blank base is refused", base);
  if (!existed) {
    ExpectUnchanged("nothing to remove from a missing databank", existed, before);
    return;
  }
  const std::string baseUpper = fuzz::UpperAscii(fuzz::TrimSpaces(base));
  ExpectFile("remove-all-serials keeps every other line", KeptLines(before, [&](std::string_view line) {
               std::string keyUpper;
               return !(EntryKey(line, keyUpper) && keyUpper.find(baseUpper) != std::string::npos);
             }));
}

void AppendSerial(std::string_view base, std::string_view value, bool existed, std::string_view before) {
  // The number: the first whose entry is missing or empty in the file as it was.
  int number = 1;
  const std::string baseText(base);
  for (std::string found; number < 10000; ++number) {
    found.clear();
    const std::string keyUpper = fuzz::UpperAscii(fuzz::TrimSpaces(baseText + std::to_string(number)));
    if (!existed || !FirstValue(before, keyUpper, found) || found.empty()) break;
  }
  if (number == 10000) return;
  const platform::Outcome outcome = Data::TryAppendSerial(fuzz::Program(), kName, base, value);
  if (!outcome) {
    if (value.empty()) return;  // nothing to store; empty serial entries may have gone
    ExpectUnchanged("a refused append leaves the file as it was", existed, before);
    return;
  }
  if (value.empty()) return;
  const std::string key = fuzz::TrimSpaces(baseText + std::to_string(number));
  const std::string keyUpper = fuzz::UpperAscii(key);
  std::string expected;
  if (existed) expected = KeptLines(before, [&](std::string_view line) { return KeptOnSet(line, keyUpper); });
  expected += key + "=" + fuzz::TrimSpaces(value) + "\r\n";
  ExpectFile("append-serial: kept lines in order, then the next serial entry", expected);
}

void SimpleAddSerial(std::string_view base, std::string_view value, int number, bool existed,
                     std::string_view before) {
  const platform::Outcome outcome = Data::TrySimpleAddSerial(fuzz::Program(), kName, base, value, number);
  const std::string key = fuzz::TrimSpaces(base) + std::to_string(number);
  if (!outcome) {
    ExpectUnchanged("a refused simple-add leaves the file as it was", existed, before);
    return;
  }
  if (key.find('=') != std::string::npos || HasBreak(key) || HasBreak(value)) {
    fuzz::Broken("a key or value that breaks the file is refused", key, value);
  }
  const std::string keyUpper = fuzz::UpperAscii(key);
  std::string expected;
  if (existed) expected = KeptLines(before, [&](std::string_view line) { return KeptOnSet(line, keyUpper); });
  expected += key + "=" + std::string(value) + "\r\n";
  ExpectFile("simple-add-serial: kept lines in order, then the entry as given", expected);
}

// The lines without "=" that a set keeps stay, in order, whatever the list operation did.
void RemoveSerialValue(std::string_view base, std::string_view value, bool existed, std::string_view before) {
  Data::TryRemoveSerialValue(fuzz::Program(), kName, base, value);
  bool exists = false;
  const std::string after = fuzz::ReadHostFile(Host(), &exists);
  if (exists != existed) fuzz::Broken("remove-serial-value neither creates nor deletes the databank");
  if (after == before) return;
  std::string expected, found;
  for (std::string_view line : fuzz::SplitLines(before)) {
    if (line.find('=') == std::string_view::npos && !fuzz::TrimSpaces(line).empty()) expected.append(line) += '\n';
  }
  for (std::string_view line : fuzz::SplitLines(after)) {
    if (line.find('=') == std::string_view::npos) found.append(line) += '\n';
  }
  if (found != expected) fuzz::Broken("remove-serial-value keeps the lines without \"=\"", expected, found);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return -1;
  fuzz::UseScratchPrefix();
  const fuzz::Fields fields(data, size, 5);
  const unsigned char op = fields.At(0).empty() ? 0 : static_cast<unsigned char>(fields.At(0)[0]);
  const std::string_view key = fields.At(1), value = fields.At(2), content = fields.Rest();
  const int number = static_cast<int>(std::strtol(std::string(fields.At(3)).c_str(), nullptr, 10));
  const bool existed = (op & 0x80) == 0;
  std::remove(Host().c_str());
  if (existed) fuzz::WriteHostFile(Host(), content);
  const std::string before = existed ? std::string(content) : std::string();

  switch (op % 6) {
    case 0: SetEntry(key, value, existed, before); break;
    case 1: SetEntry(key, "", existed, before); break;
    case 2: RemoveAllSerials(key, existed, before); break;
    case 3: AppendSerial(key, value, existed, before); break;
    case 4: SimpleAddSerial(key, value, number, existed, before); break;
    case 5: RemoveSerialValue(key, value, existed, before); break;
  }
  return 0;
}
