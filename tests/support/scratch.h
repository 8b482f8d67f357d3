// scratch.h - a scratch prefix for one test: its own drives, program folder and temp
// folder under a fresh folder in the temp folder, a fresh Environment for the program
// under test (nothing remembered, switches off, the wall clock), and the whole folder
// removed afterwards.
//
//   <root>/prefix/drive_c          drive C: (program folder C:\korvan, temp folder C:\temp)
//   <root>/d, <root>/e             drives D: and E: (Drives::Linked only)
//
// A missing file reads as "<missing>", never as "": a test that expects content, or an
// emptied file, fails on a file that is not there instead of passing on an empty read.
// A test that means "missing or empty" says so with Exists.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace testing_support {

class Scratch {
 public:
  enum class Drives {
    // Only drive_c's folders: the program links C: and Z: itself on first use.
    OnFirstUse,
    // C:, D:, E: and Z: linked here, and the process's current folder is C:\work
    // until the scratch ends.
    Linked,
  };

  explicit Scratch(Drives drives = Drives::OnFirstUse);
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& Root() const { return root_; }  // host folder of everything
  std::string DriveC() const { return root_ + "/prefix/drive_c"; }
  std::string Home() const { return root_ + "/prefix/drive_c/korvan"; }  // KORVAN_HOME
  std::string Temp() const { return root_ + "/prefix/drive_c/temp"; }    // TEMP
  // Host path of a program path on drives C:, D: or E: ("C:\korvan\x" -> <Home()>/x),
  // written plainly, without the program's own lookup.
  std::string Host(std::string_view programPath) const;

  // The file's bytes; "<missing>" when nothing can be read there.
  static std::string Read(const std::string& hostPath);
  // The value of key in a databank file read directly: "" when the key is absent,
  // "<missing>" when the file is.
  static std::string DatabankValue(const std::string& hostPath, std::string_view key);
  // The first line of a file without its line break ("<missing>" for no file).
  static std::string FirstLine(const std::string& hostPath);
  // Writes the bytes, making the folders on the way.
  static void Write(const std::string& hostPath, std::string_view bytes);
  // Anything at the path, a dangling link included.
  static bool Exists(const std::string& hostPath);
  // Every file and folder under Root(), by host path: what an operation left behind is
  // what this gains.
  std::set<std::string> AllFiles() const;

  // The program under test's own, handed to every module operation of the test.
  platform::Environment env;

 private:
  std::string root_;
  std::string previousFolder_;
};

}  // namespace testing_support
