#include "scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

Scratch::Scratch() {
  char pattern[] = "/tmp/korvan-test-XXXXXX";
  root_ = ::mkdtemp(pattern);
  std::filesystem::create_directories(Home());
  std::filesystem::create_directories(Temp());
  ::setenv("KORVAN_PREFIX", (root_ + "/prefix").c_str(), 1);
  ::setenv("KORVAN_HOME", Home().c_str(), 1);
  ::unsetenv("XEB");
  ::setenv("TEMP", Temp().c_str(), 1);
  ::unsetenv("TMP");
}

Scratch::~Scratch() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string Scratch::Read(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void Scratch::Write(const std::string& hostPath, const std::string& content) {
  std::ofstream(hostPath, std::ios::binary | std::ios::trunc) << content;
}

bool Scratch::Exists(const std::string& hostPath) {
  struct stat info;
  return ::lstat(hostPath.c_str(), &info) == 0;
}

}  // namespace testing_support
