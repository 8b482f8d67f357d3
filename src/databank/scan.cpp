// scan.cpp - the lookup of a key in a databank, the hot path of every reader.
//
// Rather than cutting the file into lines, the scan goes from one "=" to the next and
// looks back from each: the line holds the wanted entry when, between the start of the
// line and that "=", there are only spaces around the wanted key. Since the key holds no
// "=", such an "=" is always the line's first, so this is exactly the line-by-line rule.
// Only the "=" that the key's last two characters (or a space) come before are looked
// at: chunks of the file without one are passed over in vector code.
#include <cstring>
#include <memory>

#include "databank/store_internal.h"
#include "platform/text.h"
#include "platform/vector_code.h"

namespace Data::internal {

namespace {

constexpr std::size_t kBlock = 256 * 1024;
constexpr std::size_t kChunk = 128;  // bytes the vector test passes over at once

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

bool SameUpper(const char* bytes, std::string_view wantedUpper) {
  const std::size_t size = wantedUpper.size();
  if (size > 0 && platform::UpperChar(bytes[size - 1]) != wantedUpper[size - 1]) return false;
  for (std::size_t i = 0; i < size; ++i) {
    if (platform::UpperChar(bytes[i]) != wantedUpper[i]) return false;
  }
  return true;
}

// Looks at every "=" in bytes[from, to) for the wanted entry, in order; bytes begin at
// the start of a line and end at a line break or at the end of the file.
bool SearchEquals(const char* bytes, std::size_t from, std::size_t to, std::size_t size, std::string_view wantedUpper,
                  std::string& value) {
  const std::size_t width = wantedUpper.size();
  while (from < to) {
    const void* found = std::memchr(bytes + from, '=', to - from);
    if (found == nullptr) return false;
    const std::size_t equals = static_cast<const char*>(found) - bytes;
    from = equals + 1;

    std::size_t keyEnd = equals;
    while (keyEnd > 0 && bytes[keyEnd - 1] == ' ') --keyEnd;
    if (keyEnd < width) continue;
    std::size_t lineStart = keyEnd - width;
    if (!SameUpper(bytes + lineStart, wantedUpper)) continue;
    while (lineStart > 0 && bytes[lineStart - 1] == ' ') --lineStart;
    if (lineStart > 0 && !IsBreak(bytes[lineStart - 1])) continue;

    std::size_t valueEnd = from;
    while (valueEnd < size && !IsBreak(bytes[valueEnd])) ++valueEnd;
    value = platform::Trim(std::string_view(bytes + from, valueEnd - from));
    return true;
  }
  return false;
}

// The first chunk of kChunk bytes, from from on in steps of kChunk, that may hold the
// "=" of a wanted entry: one that follows a space, or the key's last two characters in
// either case; or, when none does, where fewer than kChunk bytes are left. last and
// secondLast come with bit 5 cleared, as the bytes are compared: that folds the cases of
// a letter together and lets a few other bytes through, which SearchEquals then turns
// down. Reads the two bytes before from. The inner loop of fixed length becomes vector
// code, so most chunks cost a few instructions.
KORVAN_WIDE_VECTORS std::size_t ChunkThatMayHold(const unsigned char* bytes, std::size_t from, std::size_t size,
                                                 unsigned char last, unsigned char secondLast) {
  for (; from + kChunk <= size; from += kChunk) {
    const unsigned char* chunk = bytes + from;
    const unsigned char* oneBefore = chunk - 1;
    const unsigned char* twoBefore = chunk - 2;
    unsigned char any = 0;
    for (std::size_t i = 0; i < kChunk; ++i) {
      // Without a branch, so that it vectorises: & and |, not && and ||.
      const unsigned char before = oneBefore[i], upBefore = before & 0xDF, upSecond = twoBefore[i] & 0xDF;
      any |= (chunk[i] == '=') & (((upBefore == last) & (upSecond == secondLast)) | (before == ' '));
    }
    if (any != 0) return from;
  }
  return from;
}

// Searches bytes that begin at the start of a line and end at a line break or at the
// end of the file. Rather than stopping at every "=", the search skips the chunks in
// which no "=" can end the wanted key.
bool SearchLines(const char* bytes, std::size_t size, std::string_view wantedUpper, std::string& value) {
  const std::size_t width = wantedUpper.size();
  if (width < 2) return SearchEquals(bytes, 0, size, size, wantedUpper, value);
  const auto last = static_cast<unsigned char>(wantedUpper[width - 1] & 0xDF);
  const auto secondLast = static_cast<unsigned char>(wantedUpper[width - 2] & 0xDF);
  const auto* unsignedBytes = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t chunk = 2;  // the "=" after a key of two characters or more stands at 2 or later
  for (;;) {
    chunk = ChunkThatMayHold(unsignedBytes, chunk, size, last, secondLast);
    if (chunk + kChunk > size) break;
    if (SearchEquals(bytes, chunk, chunk + kChunk, size, wantedUpper, value)) return true;
    chunk += kChunk;
  }
  return SearchEquals(bytes, chunk, size, size, wantedUpper, value);
}

}  // namespace

bool ScanForKey(platform::BlockReader& reader, std::string_view wantedUpper, std::string& value) {
  // A key is the text before a line's first "=" and never spans a line break.
  if (wantedUpper.find_first_of("=\r\n") != std::string_view::npos) return false;

  std::size_t capacity = kBlock;
  std::unique_ptr<char[]> buffer(new char[capacity]);
  std::size_t used = 0;  // bytes in the buffer, starting at the start of a line
  for (;;) {
    if (used == capacity) {
      // One line longer than the buffer: make room for it.
      std::unique_ptr<char[]> larger(new char[capacity * 2]);
      std::memcpy(larger.get(), buffer.get(), used);
      buffer = std::move(larger);
      capacity *= 2;
    }
    const long got = reader.Read(buffer.get() + used, capacity - used);
    if (got < 0) return false;
    const bool atEnd = got == 0;
    const std::size_t carried = used;  // holds no line break
    used += static_cast<std::size_t>(got);

    std::size_t complete = used;
    if (!atEnd) {
      while (complete > carried && !IsBreak(buffer[complete - 1])) --complete;
      if (complete == carried) continue;
    }
    if (SearchLines(buffer.get(), complete, wantedUpper, value)) return true;
    if (atEnd) return false;
    std::memmove(buffer.get(), buffer.get() + complete, used - complete);
    used -= complete;
  }
}

}  // namespace Data::internal
