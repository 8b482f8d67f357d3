// runner_script_tick.cpp - one script of 10,000 entries handled in one tick of the
// script runner, the logs on, against a plain loop doing the same file work: for each
// entry open, append and close the PO input file, then the same for DOD_use.log.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "log/logs.h"
#include "platform/paths.h"
#include "runner/script_runner.h"

namespace {

constexpr int kEntries = 10000;

// A scratch prefix of its own, removed at exit.
struct Scratch {
  std::string root;
  Scratch() {
    char pattern[] = "/tmp/korvan-bench-XXXXXX";
    root = ::mkdtemp(pattern);
    std::filesystem::create_directories(root + "/home");
    std::filesystem::create_directories(root + "/temp");
    ::setenv("KORVAN_PREFIX", (root + "/prefix").c_str(), 1);
    ::setenv("KORVAN_HOME", (root + "/home").c_str(), 1);
    ::setenv("TEMP", (root + "/temp").c_str(), 1);
    ::unsetenv("XEB");
    ::unsetenv("TMP");
    std::ofstream script(root + "/big.xeb", std::ios::binary);
    script << "; ten thousand entries\r\n";
    for (int i = 0; i < kEntries; ++i) script << "*SET v" << i << " = \r\n" << i << "\r\n";
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

class QueuePanel : public runner::ScriptPanel {
 public:
  std::string script;
  bool queued = true;
  bool execute = true;
  int RowCount() const override { return queued ? 1 : 0; }
  int SelectedRow() const override { return queued ? 0 : -1; }
  void SelectRow(int) override {}
  std::string RowText(int) const override { return script; }
  void RemoveRow(int) override { queued = false; }
  void AppendRow(std::string_view) override {}
  bool ExecuteOn() const override { return execute; }
  void SwitchToExecute() override { execute = true; }
  void SwitchToStandby() override { execute = false; }
  bool KeepChecked() const override { return false; }
  std::string WaitText() const override { return " 10"; }
};

void BM_ScriptTick(benchmark::State& state) {
  Scratch& scratch = TheScratch();
  platform::Environment env;
  Log::SwitchAllOn(env);
  std::string queue = platform::ProgramPath(scratch.root + "/PO_Input.txt");
  QueuePanel panel;
  panel.script = platform::ProgramPath(scratch.root + "/big.xeb");
  runner::ScriptRunner scriptRunner(env);
  for (auto _ : state) {
    panel.queued = true;
    scriptRunner.Tick(panel, queue);
    if (panel.queued) state.SkipWithError("the script was not handled");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ScriptTick)->Unit(benchmark::kMillisecond)->MinTime(2.0);

bool Append(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && written;
}

// For scale: the plain loop plus what appending safely beside a reader in another program
// adds to each entry of the PO input file (an advisory lock and one stat to see that the
// handle is still the file at the path). Not the target, only where the time goes.
bool AppendLocked(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat opened {}, named {};
  bool same = ::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
              opened.st_ino == named.st_ino;
  bool written = same && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && written;
}

// The script runner's file work done by hand: for each entry, the PO input file and then
// DOD_use.log, each opened, appended and closed. appendEntry appends to the PO input file.
void RunPlainLoop(benchmark::State& state, const std::string& name, bool (*appendEntry)(const std::string&, const std::string&)) {
  Scratch& scratch = TheScratch();
  std::string queue = scratch.root + "/" + name + "_Input.txt";
  std::string log = scratch.root + "/home/" + name + "_use.log";
  const std::string stamp = "12-13-2026 00:00:00.25";
  for (auto _ : state) {
    for (int i = 0; i < kEntries; ++i) {
      std::string body = "SET v" + std::to_string(i) + " = " + std::to_string(i);
      std::string entry = "--- Entry by DOD Default on " + stamp + "\r\nSET SOURCE = 0.0.0.0\r\n" + body + "\r\n";
      if (!appendEntry(queue, entry)) state.SkipWithError("cannot append");
      std::string message = stamp + "| Wrote down (" + queue + ", 1):\r\n --- Entry by DOD Default on " + stamp +
                            "| SET SOURCE = 0.0.0.0\r\n" + body + "\r\n";
      if (!Append(log, message)) state.SkipWithError("cannot append");
    }
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_PlainLoop(benchmark::State& state) { RunPlainLoop(state, "Plain", Append); }
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PlainLoopLocked(benchmark::State& state) { RunPlainLoop(state, "Locked", AppendLocked); }
BENCHMARK(BM_PlainLoopLocked)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

