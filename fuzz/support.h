// support.h - what every fuzz target shares: a scratch prefix for the process, the
// input cut into fields, the line rule written out plainly, and the way a target
// reports a broken promise (abort, so that libFuzzer keeps the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"

namespace fuzz {

// Sets up, once per process, a scratch prefix under /tmp (drive C:, program folder
// C:\korvan, temp folder C:\temp, logs off); removed when the process ends.
void UseScratchPrefix();
// The one program of a fuzz process, which every target hands to the modules.
platform::Environment& Program();
// Host path of the scratch folder's drive C: root.
const std::string& DriveC();

// The fuzz input cut at NUL bytes into at most `fields` texts; the last one takes the
// rest of the input, NUL bytes included, so a file's bytes stay whole.
class Fields {
 public:
  Fields(const std::uint8_t* data, std::size_t size, std::size_t fields);
  std::string_view At(std::size_t index) const;
  std::string_view Rest() const { return At(parts_.size() - 1); }

 private:
  std::vector<std::string_view> parts_;
};

// Reading, a line ends at CR LF, a lone CR or a lone LF, or at the end of the file; a
// break at the very end starts no further line.
std::vector<std::string_view> SplitLines(std::string_view bytes);

std::string TrimSpaces(std::string_view text);
std::string UpperAscii(std::string_view text);
bool ContainsNoCase(std::string_view text, std::string_view needle);

void WriteHostFile(const std::string& hostPath, std::string_view bytes);
// Whole content; `exists` false when there is no file.
std::string ReadHostFile(const std::string& hostPath, bool* exists = nullptr);

// Reports a broken promise with the two texts that differ and aborts.
[[noreturn]] void Broken(std::string_view what, std::string_view expected = {}, std::string_view found = {});

}  // namespace fuzz
