// interface_entries.cpp - interface-file entries on arbitrary bytes: the source header
// built by AddSource comes apart again in SplitSource, StripLineBreaks and SplitSource
// give texts taken from what they were given, ReadTopEntry returns the lines in front of
// the second separator line, and DeleteTopEntry keeps everything from that line on, in
// order, line for line; WriteEntry appends one whole entry after what was there.
//
// Input: source, NUL, body, NUL, file bytes.
#include <string>

#include "interface/file.h"
#include "support.h"

namespace {

const char* const kPath = "C:\\fuzz\\PO.txt";

std::string Host() { return fuzz::DriveC() + "/fuzz/PO.txt"; }

bool IsSeparator(std::string_view line) { return line.substr(0, 3) == "---"; }

bool HasCrLf(std::string_view text) { return text.find("\r\n") != std::string_view::npos; }

void CheckTexts(std::string_view source, std::string_view body, std::string_view rest) {
  const std::string text = File::AddSource(source, body);
  if (fuzz::TrimSpaces(body).empty()) {
    if (!text.empty()) fuzz::Broken("a blank body gives no entry", "", text);
  } else if (!HasCrLf(source) && source.find('\r') == std::string_view::npos) {
    const File::SourceAndBody split = File::SplitSource(text);
    const std::string expected = fuzz::TrimSpaces(source).empty() ? "0.0.0.0" : fuzz::TrimSpaces(source);
    if (split.source != expected) fuzz::Broken("SplitSource gives AddSource's source back", expected, split.source);
    const bool plain = body.front() != ' ' && body.back() != ' ' && body.substr(0, 2) != "\r\n" &&
                       (body.size() < 2 || body.substr(body.size() - 2) != "\r\n");
    if (plain && split.body != body) fuzz::Broken("SplitSource gives AddSource's body back", body, split.body);
  }

  const File::SourceAndBody split = File::SplitSource(rest);
  if (split.body.size() > rest.size() || rest.find(split.body) == std::string_view::npos) {
    fuzz::Broken("SplitSource's body is part of the text", rest, split.body);
  }
  if (fuzz::TrimSpaces(split.source) != split.source) fuzz::Broken("the source is trimmed", "", split.source);
  const std::string stripped = File::StripLineBreaks(rest);
  if (rest.find(stripped) == std::string_view::npos || fuzz::TrimSpaces(stripped) != stripped) {
    fuzz::Broken("StripLineBreaks gives a trimmed part of the text", rest, stripped);
  }
}

// The top entry's lines and where the second separator line starts (npos: none).
std::string TopEntry(std::string_view bytes, std::size_t& rest) {
  std::string top;
  int separators = 0;
  rest = std::string_view::npos;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = start;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    const std::string_view line = bytes.substr(start, end - start);
    if (IsSeparator(line)) {
      if (++separators == 2) {
        rest = start;
        break;
      }
    } else {
      top.append(line).append("\r\n");
    }
    if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return top;
}

// Every line ended by CR LF, but a last line without its break (a peer may still be
// writing it), which stays without one.
std::string EndedLines(std::string_view bytes) {
  std::string out;
  for (std::string_view line : fuzz::SplitLines(bytes)) out.append(line).append("\r\n");
  if (!out.empty() && !bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r') out.resize(out.size() - 2);
  return out;
}

void CheckFile(std::string_view bytes, std::string_view body) {
  fuzz::WriteHostFile(Host(), bytes);
  std::size_t rest = 0;
  const std::string top = TopEntry(bytes, rest);
  const std::string read = File::ReadTopEntry(fuzz::Program(), kPath);
  if (read != top) fuzz::Broken("ReadTopEntry gives the lines in front of the second separator", top, read);

  File::DeleteTopEntry(fuzz::Program(), kPath);
  const std::string after = fuzz::ReadHostFile(Host());
  const std::string_view kept = rest == std::string_view::npos ? std::string_view() : bytes.substr(rest);
  // The entries after the top one stay as they were, or with their lines ended by CR LF.
  if (after != kept && after != EndedLines(kept)) fuzz::Broken("DeleteTopEntry keeps the entries after the top one", kept, after);

  // A new entry goes after everything there, whole: its header line, its text, CR LF.
  if (fuzz::TrimSpaces(body).empty() || body.find('\0') != std::string_view::npos) return;
  File::WriteEntry(fuzz::Program(), kPath, body);
  const std::string written = fuzz::ReadHostFile(Host());
  if (written.compare(0, after.size(), after) != 0) fuzz::Broken("WriteEntry keeps what was there", after, written);
  std::string_view appended = std::string_view(written).substr(after.size());
  // A last line without its break is a peer's, still being written: the entry goes right
  // after it, as appended entries always do, and nothing is put between.
  const std::string_view header = "--- Entry by DOD Default on ";
  const std::size_t lineEnd = appended.find("\r\n");
  if (appended.substr(0, header.size()) != header || lineEnd == std::string_view::npos ||
      appended.substr(lineEnd + 2) != std::string(body) + "\r\n") {
    fuzz::Broken("the entry follows what was there: its header line, its text, CR LF", body, appended);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return -1;
  fuzz::UseScratchPrefix();
  const fuzz::Fields fields(data, size, 3);
  CheckTexts(fields.At(0), fields.At(1), fields.Rest());
  CheckFile(fields.Rest(), fields.At(1));
  return 0;
}
