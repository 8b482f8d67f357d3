// data.h - module Data: databanks, the key=value files that the programs of the family
// share, and the swap-file lock under which each of them rewrites one.
//
// The lock protocol, which every cooperating program follows for the same databank:
//   1. Derive the swap path from the databank's name (AllocateSwap): the temp folder,
//      "\DSP.", the folder word, ".", the file word and ".TMP".
//   2. Wait until no file exists at the swap path, handling events meanwhile. A databank
//      that is missing while the swap named after it exists is being rewritten: wait
//      for that swap too, rather than create the databank beside the rewrite.
//   3. Take the lock by moving the databank to the swap path. The move refuses an
//      existing target, so two writers that both saw the path free cannot both win; the
//      loser goes back to step 2.
//   4. Write the new databank at the original path from the swap file's lines.
//   5. Delete the swap file: the lock is free. Only the writer that moved the file there
//      deletes it. When the new databank cannot be written whole, the swap file is moved
//      back instead, so that no entry is lost.
// A swap file left by a program that stopped mid-rewrite keeps every writer waiting.
// Readers take no lock and may find the databank missing or partly written meanwhile.
//
// No databank content stays in memory: every operation opens, reads or writes and
// closes its files before it returns. No operation reports a failure: a step that fails
// is skipped, results stay empty (or 0).
#pragma once

#include <string>
#include <string_view>

namespace Data {

void InitDatabank();
const std::string& TempDir();
const std::string& RunPath();

std::string DatabankPath(std::string_view name);
std::string AllocateSwap(std::string_view name);

void SetEntry(std::string_view name, std::string_view key, std::string_view value);
std::string Query(std::string_view name, std::string_view key);
void RemoveEntry(std::string_view name, std::string_view key);

// Query for callers that write a default when a key reads empty: a reader finds the
// databank missing or half copied while another program rewrites it, so an empty
// result read during a rewrite is read again once that rewrite has ended.
std::string QueryAfterRewrites(std::string_view name, std::string_view key);

int NextSerial(std::string_view name, std::string_view base);
void AppendSerial(std::string_view name, std::string_view base, std::string_view value);
void SimpleAddSerial(std::string_view name, std::string_view base, std::string_view value, int number);
std::string FindSerial(std::string_view name, std::string_view base, std::string_view value);
int FindSerialNumber(std::string_view name, std::string_view base, std::string_view value);
void RemoveSerialValue(std::string_view name, std::string_view base, std::string_view value);
void RemoveAllSerials(std::string_view name, std::string_view base);
std::string FindEntry(std::string_view name, std::string_view text);

struct KeyValue {
  std::string key;
  std::string value;
};
KeyValue QueryByLineNumber(std::string_view name, int line);
int CountLines(std::string_view name);
void StampDatabank(std::string_view name);
void DeleteDatabank(std::string_view name);
std::string FreeNumberedPath(std::string_view folder);

// TempDir and RunPath empty again, as at program start.
void ResetStateForTests();

}  // namespace Data
