// scratch.h - a scratch prefix for one test: its own drives, program folder and temp
// folder under a fresh mkdtemp folder, and the process inside it.
//
//   <root>/prefix/drive_c          drive C (the program folder is C:\korvan, temp C:\temp)
//   <root>/d, <root>/e             drives D and E
//   the process's current folder   C:\work
#pragma once

#include <string>
#include <string_view>

namespace shelltest {

class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& Root() const { return root_; }
  // Host path of a program path on this prefix ("C:\korvan\x" -> <root>/prefix/drive_c/korvan/x).
  std::string Host(std::string_view programPath) const;
  std::string ProgramFolderHost() const { return Host("C:\\korvan"); }

 private:
  std::string root_;
  std::string previousFolder_;
};

void WriteFile(const std::string& hostPath, std::string_view bytes);
// The file's bytes; "<missing>" when there is no such file.
std::string ReadFile(const std::string& hostPath);
bool Exists(const std::string& hostPath);
// The value of key in a databank file read directly ("" when missing).
std::string DatabankValue(const std::string& hostPath, std::string_view key);
// The first line of a file without its line break.
std::string FirstLine(const std::string& hostPath);

}  // namespace shelltest
