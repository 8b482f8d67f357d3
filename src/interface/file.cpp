// file.cpp - module File: appending entries to interface files, and taking the top
// entry from them. The format and the locking rules are in file.h.
#include "interface/file.h"

#include <cstdint>
#include <memory>
#include <string>

#include "databank/data.h"
#include "log/logs.h"
#include "platform/advisory_lock.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace File {
namespace {

constexpr std::string_view kHeader = "--- Entry by DOD Default on ";
constexpr std::string_view kNoSource = "0.0.0.0";
constexpr std::string_view kLogName = "DOD_use.log";
// Copied-back lines go out in blocks; the lock keeps other writers out meanwhile.
constexpr std::size_t kCopyBlock = 256 * 1024;
// A file moved away under a writer again and again: after this many reopenings the
// writer appends to what it holds rather than wait for ever.
constexpr int kReopenLimit = 1000;

std::string interfaceTempDir;

bool IsSeparator(std::string_view line) { return line.substr(0, 3) == "---"; }

std::string SlotText(int slot) {
  std::string text = " ";
  text += platform::NumberText(slot);
  return text;
}

std::string Hex(long long value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (value <= 0) return "0";
  std::string text;
  while (value > 0) {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  }
  return text;
}

bool HasContent(const std::string& path) {
  std::int64_t length = 0;
  return platform::FileLength(path, length) && length > 0;
}

// Opens the file at the path for appending, creating it when missing, and locks it. When
// the file was moved away between the open and the lock, the path is opened again, so
// that what is written lands in the file that readers will find at the path.
std::unique_ptr<platform::FileWriter> OpenLockedForAppend(const std::string& path) {
  for (int attempt = 1;; ++attempt) {
    auto file = std::make_unique<platform::FileWriter>(path, platform::FileWriter::Mode::Append);
    if (!file->IsOpen()) return file;
    if (!platform::LockDescriptor(file->Descriptor())) return file;
    if (attempt >= kReopenLimit || platform::IsFileAtPath(file->Descriptor(), path)) return file;
  }
}

// Puts the swap file back at the path after a failed copy-back. fresh is the new file at
// the path (locked by us) or null when it could not be created; before is its length
// when we locked it, that is what other writers appended after the move. Their entries
// follow the restored ones. Whatever fails, the swap file stays, so nothing is lost.
void RestoreSwap(const std::string& swap, const std::string& path, platform::FileWriter* fresh,
                 std::int64_t before) {
  if (fresh == nullptr || !fresh->IsOpen()) {
    platform::MoveNoReplace(swap, path);
    return;
  }
  if (!platform::TruncateDescriptor(fresh->Descriptor(), before)) return;
  if (before > 0) {
    std::int64_t swapLength = 0;
    if (!platform::FileLength(swap, swapLength)) return;
    platform::FileWriter back(swap, platform::FileWriter::Mode::Append);
    platform::LineReader newer(path);
    if (!back.IsOpen() || !newer.IsOpen()) return;
    std::string block;
    std::string_view line;
    bool written = true;
    while (written && newer.ReadLine(line)) {
      block.append(line).append(platform::kLineBreak);
      if (block.size() >= kCopyBlock) {
        written = back.Write(block);
        block.clear();
      }
    }
    if (written && !block.empty()) written = back.Write(block);
    if (!written || newer.Failed() || !back.Close()) {
      platform::TruncateDescriptor(back.Descriptor(), swapLength);
      return;
    }
  }
  platform::MoveFile(swap, path);
}

}  // namespace

void InitInterfaceFiles() {
  interfaceTempDir = platform::TempFolder();
  if (Log::InterfaceLogOn()) {
    Log::WriteLog(kLogName, "Innitialized interface file access with tempdir [" + interfaceTempDir + "]");
    Log::WriteLog(kLogName, "   ");
  }
}

const std::string& InterfaceTempDir() { return interfaceTempDir; }

std::string InterfacePath(std::string_view path) {
  if (interfaceTempDir.empty()) InitInterfaceFiles();
  std::string result(path);
  if (result.find(':') == std::string::npos) result = platform::ProgramFolder() + "\\" + result;
  if (!result.empty() && result[0] == '\\') {
    // Both modules find the temp folder by the same rule; the databank's copy is empty
    // until that module has been set up.
    result = (Data::TempDir().empty() ? interfaceTempDir : Data::TempDir()) + result;
  }
  return result;
}

void WriteEntry(std::string_view path, std::string_view text) {
  if (platform::IsBlank(text) || platform::IsBlank(path)) return;
  const std::string resolved = InterfacePath(path);
  const Log::Stamp stamp = Log::MakeStamp();

  std::string entry;
  entry.reserve(kHeader.size() + 32 + text.size() + 4);
  entry.append(kHeader).append(stamp.Text()).append(platform::kLineBreak);
  entry.append(text).append(platform::kLineBreak);

  // Header and text in one write(), under the lock, so that no other writer's entry
  // and no DeleteTopEntry of this project can come between them.
  int slot = 0;
  platform::AppendLocked(resolved, entry, slot);

  if (Log::InterfaceLogOn()) {
    const Log::Stamp now = Log::MakeStamp();
    std::string message = "Wrote down (" + resolved + "," + SlotText(slot) + "):\r\n ";
    message.append(kHeader).append(now.date).append(" ").append(now.time).append(stamp.fraction);
    message.append("| ").append(text);
    Log::WriteLog(kLogName, message);
  }
}

std::string ReadTopEntry(std::string_view path) {
  if (platform::IsBlank(path)) return "";
  const std::string resolved = InterfacePath(path);
  if (!HasContent(resolved)) return "";

  // The shared lock waits for a writer in the middle of its entry and for a
  // DeleteTopEntry in the middle of its copy, so the top entry is read whole.
  platform::LockedFile lock(resolved, false);
  platform::LineReader reader(resolved);
  std::string result;
  int separators = 0;
  std::string_view line;
  while (reader.IsOpen() && reader.ReadLine(line)) {
    if (IsSeparator(line)) {
      if (++separators == 2) break;
      continue;
    }
    result.append(line).append(platform::kLineBreak);
  }
  const int slot = reader.Slot();

  if (!result.empty() && Log::InterfaceLogOn()) {
    Log::WriteLog(kLogName, "Read (" + resolved + "," + SlotText(slot) + "): [" + result + "]");
  }
  return result;
}

void DeleteTopEntry(std::string_view path) {
  platform::Randomize(platform::Timer());
  const std::string resolved = InterfacePath(path);
  if (!HasContent(resolved)) return;

  // Held from before the move until the copy is back: writers of this project that
  // opened the file meanwhile wait, then find it moved and open the path again.
  platform::LockedFile original(resolved, true);
  std::int64_t length = 0;
  if (!original.Locked() || !platform::DescriptorLength(original.Descriptor(), length) || length == 0) {
    return;
  }

  std::string swap;
  platform::MoveResult moved = platform::MoveResult::TargetExists;
  for (int attempt = 0; attempt < kReopenLimit && moved == platform::MoveResult::TargetExists; ++attempt) {
    swap = AllocateInterfaceSwap(resolved);
    moved = platform::MoveNoReplace(resolved, swap);
  }
  if (moved != platform::MoveResult::Moved) return;  // the file stays as it was

  platform::LineReader old(swap);  // slot A
  std::unique_ptr<platform::FileWriter> fresh;
  std::int64_t before = 0;
  bool copied = old.IsOpen();
  if (copied) {
    fresh = OpenLockedForAppend(resolved);  // slot B
    copied = fresh->IsOpen() && platform::DescriptorLength(fresh->Descriptor(), before);
  }
  if (copied) {
    std::string block;
    std::string_view line;
    int separators = 0;
    bool copying = false;
    while (copied && old.ReadLine(line)) {
      if (!copying && IsSeparator(line) && ++separators == 2) copying = true;
      if (!copying) continue;
      block.append(line).append(platform::kLineBreak);
      if (block.size() >= kCopyBlock) {
        copied = fresh->Write(block);
        block.clear();
      }
    }
    if (copied && !block.empty()) copied = fresh->Write(block);
    copied = copied && !old.Failed();
  }
  const int slotA = old.Slot();
  const int slotB = fresh ? fresh->Slot() : 0;

  if (!copied) {
    RestoreSwap(swap, resolved, fresh.get(), before);
    return;
  }
  if (!fresh->Close()) {
    // The close reported a lost write; the new file's content is not to be trusted.
    RestoreSwap(swap, resolved, fresh.get(), before);
    return;
  }
  fresh.reset();
  platform::DeleteFile(swap);

  if (Log::InterfaceLogOn()) {
    Log::WriteLog(kLogName, "Deleted top entry from " + resolved + "," + SlotText(slotA) + ", swap " + swap +
                                "," + SlotText(slotB));
  }
}

std::string AllocateInterfaceSwap(std::string_view path) {
  const std::string resolved = InterfacePath(path);
  const std::string listed = platform::ListedName(resolved);
  for (long long counter = 1;; ++counter) {
    const long long random = platform::RoundHalfEven(platform::Random() * 4095.0);
    std::string candidate = interfaceTempDir + "\\DOD." + listed + "." + Hex(counter) + "." + Hex(random) + ".TMP";
    if (!platform::IsFile(candidate) && !platform::IsFolder(candidate)) return candidate;
  }
}

std::string AddSource(std::string_view source, std::string_view body) {
  if (platform::IsBlank(body)) return "";
  std::string result = "SET SOURCE = ";
  result.append(platform::IsBlank(source) ? kNoSource : source);
  result.append(platform::kLineBreak).append(body);
  return result;
}

SourceAndBody SplitSource(std::string_view text) {
  if (platform::Upper(text.substr(0, 10)) != "SET SOURCE") return {std::string(kNoSource), std::string(text)};

  const std::size_t lineEnd = text.find(platform::kLineBreak);
  const std::string_view firstLine = text.substr(0, lineEnd);
  const std::size_t equals = firstLine.find('=');
  // A first line without "=" gives the whole line as the source; a text of one line
  // has an empty body.
  const std::string_view source = equals == std::string_view::npos ? firstLine : firstLine.substr(equals + 1);
  SourceAndBody result{platform::Trim(source), ""};
  if (lineEnd == std::string_view::npos) return result;

  std::string_view body = platform::TrimView(text.substr(lineEnd + platform::kLineBreak.size()));
  if (body.substr(0, 2) == platform::kLineBreak) body.remove_prefix(2);
  if (body.size() >= 2 && body.substr(body.size() - 2) == platform::kLineBreak) body.remove_suffix(2);
  result.body = std::string(body);
  return result;
}

std::string StripLineBreaks(std::string_view text) {
  if (text.substr(0, 2) == platform::kLineBreak) text.remove_prefix(2);
  if (text.size() >= 2 && text.substr(text.size() - 2) == platform::kLineBreak) text.remove_suffix(2);
  return platform::Trim(text);
}

void ResetStateForTests() { interfaceTempDir.clear(); }

}  // namespace File
