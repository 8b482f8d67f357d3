// store_internal.h - the pieces of module Data shared by its source files: the log
// helper, the key rule, the lock and the copy of a databank through its swap file.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/block_reader.h"

namespace Data::internal {

// The pieces joined with nothing between them, as every log message is built.
std::string Join(std::initializer_list<std::string_view> pieces);
std::string Number(long long value);

// One Database_IO.log line, only while the log is switched on.
void LogMessage(std::initializer_list<std::string_view> pieces);

// A line's key is the text before its first "=", trimmed; keys compare upper-cased.
// wantedUpper is the requested key trimmed and upper-cased.
bool KeyEquals(std::string_view keyText, std::string_view wantedUpper);

// "Contains" as the serial lookups use it: an empty needle is found in any text that is
// not empty, and in no empty text.
bool ContainsForLookup(std::string_view text, std::string_view needle);

// The lock on one databank (see data.h for the protocol).
enum class LockState {
  Held,         // the databank now lies at the swap path; this writer must release it
  Missing,      // no databank and no rewrite in progress: nothing to lock
  Unavailable,  // the databank exists but could not be moved (read-only folder...)
};
LockState TakeLock(std::string_view name, const std::string& path, std::string& swap);

// Writes the new databank at path from the lines of the swap file that keep() accepts,
// each ended by CR LF. slotA is the new databank's slot, slotB the swap file's.
// False when the new databank could not be written whole.
bool CopyKeptLines(const std::string& path, const std::string& swap,
                   const std::function<bool(std::string_view)>& keep, int& slotA, int& slotB);

// Ends a rewrite that this writer started: a whole new databank frees the lock by
// deleting the swap file; otherwise the swap file goes back over the databank, so that
// the databank holds its previous content again.
void ReleaseLock(const std::string& path, const std::string& swap, bool whole);

// The value of the first entry whose key matches; false when none does or on a read error.
bool ScanForKey(platform::BlockReader& reader, std::string_view wantedUpper, std::string& value);

}  // namespace Data::internal
