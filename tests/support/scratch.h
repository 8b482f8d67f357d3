// scratch.h - a scratch prefix for one test: its own drives, program folder and temp
// folder under a fresh folder in /tmp, removed afterwards.
#pragma once

#include <string>

namespace testing_support {

class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& Root() const { return root_; }       // host folder of everything
  std::string DriveC() const { return root_ + "/prefix/drive_c"; }
  std::string Home() const { return root_ + "/prefix/drive_c/korvan"; }  // KORVAN_HOME
  std::string Temp() const { return root_ + "/prefix/drive_c/temp"; }    // TEMP

  // Whole file content, or empty when missing.
  static std::string Read(const std::string& hostPath);
  static void Write(const std::string& hostPath, const std::string& content);
  static bool Exists(const std::string& hostPath);

 private:
  std::string root_;
};

}  // namespace testing_support
