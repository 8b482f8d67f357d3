// file.h - module File: interface files, the entry queues that the programs of the
// family hand work through. (Its log writers live in log/logs.h.)
#pragma once

#include <string>
#include <string_view>

namespace File {

void InitInterfaceFiles();
const std::string& InterfaceTempDir();

std::string InterfacePath(std::string_view path);
void WriteEntry(std::string_view path, std::string_view text);
std::string ReadTopEntry(std::string_view path);
void DeleteTopEntry(std::string_view path);
std::string AllocateInterfaceSwap(std::string_view path);

std::string AddSource(std::string_view source, std::string_view body);
struct SourceAndBody {
  std::string source;
  std::string body;
};
SourceAndBody SplitSource(std::string_view text);
std::string StripLineBreaks(std::string_view text);

// InterfaceTempDir empty again and the swap counter's generator unseeded, as at start.
void ResetStateForTests();

}  // namespace File
