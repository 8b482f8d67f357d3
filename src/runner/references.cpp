// references.cpp - variable references: "(DATA:name)", "(FILE:name)" and
// "(STATUS:name)" replaced by the values that the data-variables databank, the FileLoc
// registry and the STATUS databank hold under the name.
//
// One replacement (ReplaceVariables):
//   - The kind is the last of DATA, FILE, STATUS whose marker occurs anywhere in the text
//     (markers are found without regard to case), so STATUS wins over FILE over DATA.
//   - The reference starts at the first marker of that kind; it ends at the first ")" of
//     the whole text, and the name lies between the marker's colon and that ")".
//   - When that first ")" does not come after the marker's colon (no ")" at all, or one
//     that belongs to an earlier reference), the reference ends at the first ")" after
//     its colon instead, or at the end of the text when there is none. Every replacement
//     so takes one marker out of the text, and a name-less text cannot keep a reference
//     in place and grow.
//   - The reference, ")" included, gives way to the value; a missing value is the
//     empty text.
//
// Repeated replacement (ReplaceAll) goes on while a DATA or FILE marker is left. A value
// may hold references of its own, which later passes replace. So that a value that
// leads back to its own reference can neither loop nor grow without end, a pass that
// leaves at least as many markers as it found counts as nested; after kNestedPasses such
// passes, or as soon as a nested pass gives back the first text or the text of an earlier
// nested pass, the text is returned as it stands, with the references it still holds.
// Passes that take references away are not counted: there can be only as many of them
// as references came in.

#include "runner/references.h"

#include <algorithm>
#include <vector>

#include "databank/data.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "status/status.h"

namespace runner {
namespace {

constexpr std::string_view kDataMarker = "(DATA:";
constexpr std::string_view kFileMarker = "(FILE:";
constexpr std::string_view kStatusMarker = "(STATUS:";
constexpr std::string_view kFileLoc = platform::kFileLocPath;

// Passes whose values bring in as many references as they replace. A chain of values
// each holding a reference to the next is followed 15 references deep (the 16th such
// pass ends the replacing); the bound keeps a self-referring value from making the text
// grow without end.
constexpr int kNestedPasses = 16;

enum class Kind { None, Data, File, Status };

// How the values are read: waiting for a peer's rewrite of a databank, or, given a
// wait, not: a read that would wait makes the replacement "not yet", and no further
// databank is read in it.
class Reader {
 public:
  Reader(platform::Environment& env, Data::ReadWait* wait) : env_(env), wait_(wait) {}
  std::string Query(std::string_view name, std::string_view key) {
    if (wait_ == nullptr) return Data::Query(env_, name, key);
    std::string value;
    if (notYet_ || !Data::QueryStep(env_, name, key, *wait_, value)) {
      notYet_ = true;
      return {};
    }
    return value;
  }
  bool NotYet() const { return notYet_; }
  platform::Environment& Env() { return env_; }

 private:
  platform::Environment& env_;
  Data::ReadWait* wait_;
  bool notYet_ = false;
};

Kind ChooseKind(std::string_view text) {
  Kind kind = Kind::None;
  if (platform::ContainsNoCase(text, kDataMarker)) kind = Kind::Data;
  if (platform::ContainsNoCase(text, kFileMarker)) kind = Kind::File;
  if (platform::ContainsNoCase(text, kStatusMarker)) kind = Kind::Status;
  return kind;
}

std::string_view MarkerOf(Kind kind) {
  switch (kind) {
    case Kind::Data: return kDataMarker;
    case Kind::File: return kFileMarker;
    default: return kStatusMarker;
  }
}

// The value of a DATA name with no entry of its own: its serial entries name1, name2,
// ... up to and including the first blank one, joined as "v1, v2, ..., ," (each value
// followed by ",", a space between them). Empty when name1 is blank. An empty name's
// serial entries are the keys 1, 2, ...
std::string SerialValues(Reader& reader, std::string_view dataVariablesPath, std::string_view name) {
  const std::string base = platform::Trim(name);
  std::string joined = reader.Query(dataVariablesPath, base + "1");
  if (platform::IsBlank(joined)) return {};
  joined += ",";
  for (long long number = 2;; ++number) {
    std::string value = reader.Query(dataVariablesPath, base + platform::NumberText(number));
    if (reader.NotYet()) return {};
    joined += " ";
    joined += value;
    joined += ",";
    if (platform::IsBlank(value)) break;
  }
  return joined;
}

std::string ValueOf(Reader& reader, Kind kind, std::string_view name, std::string_view dataVariablesPath) {
  switch (kind) {
    case Kind::File:
      return reader.Query(kFileLoc, name);
    case Kind::Status:
      if (STATUS::StatusPath(reader.Env()).empty()) STATUS::LocateStatus(reader.Env());
      return reader.Query(STATUS::StatusPath(reader.Env()), name);
    case Kind::Data: {
      std::string value = reader.Query(dataVariablesPath, name);
      if (value.empty() && !reader.NotYet()) value = SerialValues(reader, dataVariablesPath, name);
      return value;
    }
    default:
      return {};
  }
}

int CountReferences(std::string_view text) {
  int count = 0;
  for (std::string_view marker : {kDataMarker, kFileMarker, kStatusMarker}) {
    for (std::size_t at = platform::FindNoCase(text, marker); at != std::string_view::npos;
         at = platform::FindNoCase(text, marker, at + marker.size())) {
      ++count;
    }
  }
  return count;
}

bool HoldsDataOrFile(std::string_view text) {
  return platform::ContainsNoCase(text, kDataMarker) || platform::ContainsNoCase(text, kFileMarker);
}

std::string ReplaceOne(Reader& reader, std::string_view text, std::string_view dataVariablesPath) {
  Kind kind = ChooseKind(text);
  if (kind == Kind::None) return {};
  std::string_view marker = MarkerOf(kind);
  std::size_t start = platform::FindNoCase(text, marker);
  std::size_t nameStart = start + marker.size();  // after the colon
  std::size_t close = text.find(')');
  if (close == std::string_view::npos || close < nameStart) close = text.find(')', nameStart);
  std::size_t nameEnd = std::min(close, text.size());
  std::string_view name = text.substr(nameStart, nameEnd - nameStart);
  std::string result(text.substr(0, start));
  result += ValueOf(reader, kind, name, dataVariablesPath);
  if (close != std::string_view::npos) result += text.substr(close + 1);
  return result;
}

std::string ReplaceRepeatedly(Reader& reader, std::string_view text, std::string_view dataVariablesPath) {
  std::string copy(text);
  int references = CountReferences(copy);
  int nestedLeft = kNestedPasses;
  std::vector<std::string> nestedTexts{copy};  // the text and those of nested passes
  do {
    copy = ReplaceOne(reader, copy, dataVariablesPath);
    if (reader.NotYet()) return {};
    int left = CountReferences(copy);
    if (left >= references) {
      if (std::find(nestedTexts.begin(), nestedTexts.end(), copy) != nestedTexts.end()) break;
      if (--nestedLeft <= 0) break;
      nestedTexts.push_back(copy);
    }
    references = left;
  } while (HoldsDataOrFile(copy));
  return copy;
}

}  // namespace

std::string ReplaceVariables(platform::Environment& env, std::string_view text, std::string_view dataVariablesPath) {
  Reader reader(env, nullptr);
  return ReplaceOne(reader, text, dataVariablesPath);
}

std::string ReplaceAll(platform::Environment& env, std::string_view text, std::string_view dataVariablesPath) {
  Reader reader(env, nullptr);
  return ReplaceRepeatedly(reader, text, dataVariablesPath);
}

bool ReplaceAllStep(platform::Environment& env, std::string_view text, std::string_view dataVariablesPath,
                    Data::ReadWait& wait, std::string& result) {
  Reader reader(env, &wait);
  result = ReplaceRepeatedly(reader, text, dataVariablesPath);
  if (reader.NotYet()) return false;
  // Every read was answered: a later peer's rewrite is waited out afresh.
  wait.since.reset();
  return true;
}

}  // namespace runner
