// interface_file.cpp - speed of module File.
//
// WriteEntry (logs off) against the limit for an append that opens and closes the file
// each time and is safe beside a consumer: a plain loop of open(O_APPEND), flock(), the
// check that the path still names the open file, one write() of the same bytes,
// close(), on a host path mapped once. The ratio of their rates is the figure to watch
// (>= 0.8). BM_PlainAppend, without lock and check, is there for scale.
//
// Draining a backlog: 20,000 entries written with WriteEntry, against taking them the
// way the stand-in does (every complete entry at the top read in one pass, then removed
// in one rewrite). Draining should take at most three times as long as writing.
//
// ReadTopEntry on files of 100 KB and 10 MB: the top entry is read without the rest of
// the file, so both take about the same time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interface/file.h"
#include "log/logs.h"
#include "platform/paths.h"

namespace {

// A scratch prefix of its own for the whole run, removed at exit.
struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/korvan-bench-XXXXXX";
    root = ::mkdtemp(pattern);
    std::filesystem::create_directories(root + "/prefix/drive_c/korvan");
    std::filesystem::create_directories(root + "/prefix/drive_c/temp");
    std::filesystem::create_directories(root + "/prefix/drive_c/queues");
    ::setenv("KORVAN_PREFIX", (root + "/prefix").c_str(), 1);
    ::setenv("KORVAN_HOME", (root + "/prefix/drive_c/korvan").c_str(), 1);
    ::setenv("TEMP", (root + "/prefix/drive_c/temp").c_str(), 1);
    ::unsetenv("XEB");
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::string root;
};
Scratch scratch;

const std::string kQueue = "C:\\queues\\PO_Input.txt";
const std::string kBody = "SET SOURCE = 0.0.0.0\r\nSET result = (DATA:counter) done";

void Empty(const std::string& programPath) { std::ofstream(platform::HostPath(programPath), std::ios::trunc); }

void BM_WriteEntry(benchmark::State& state) {
  platform::Environment env;  // the logs off
  Empty(kQueue);
  for (auto _ : state) File::WriteEntry(env, kQueue, kBody);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteEntry);

void BM_PlainAppend(benchmark::State& state) {
  Empty(kQueue);
  const std::string host = platform::HostPath(kQueue);
  const std::string bytes = "--- Entry by DOD Default on 12-13-2026 01:02:03.4567891\r\n" + kBody + "\r\n";
  for (auto _ : state) {
    const int fd = ::open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
    ::close(fd);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainAppend);

void BM_PlainAppendLocked(benchmark::State& state) {
  Empty(kQueue);
  const std::string host = platform::HostPath(kQueue);
  const std::string bytes = "--- Entry by DOD Default on 12-13-2026 01:02:03.4567891\r\n" + kBody + "\r\n";
  for (auto _ : state) {
    const int fd = ::open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    struct stat opened {}, named {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 && ::stat(host.c_str(), &named) == 0 &&
        opened.st_ino == named.st_ino) {
      benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
    }
    ::close(fd);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainAppendLocked);

constexpr int kBacklog = 20000;

void BM_WriteBacklog(benchmark::State& state) {
  platform::Environment env;  // the logs off
  for (auto _ : state) {
    state.PauseTiming();
    Empty(kQueue);
    state.ResumeTiming();
    for (int i = 0; i < kBacklog; ++i) File::WriteEntry(env, kQueue, kBody);
  }
  state.SetItemsProcessed(state.iterations() * kBacklog);
}
BENCHMARK(BM_WriteBacklog)->Unit(benchmark::kMillisecond);

void BM_DrainBacklog(benchmark::State& state) {
  platform::Environment env;  // the logs off
  for (auto _ : state) {
    state.PauseTiming();
    Empty(kQueue);
    for (int i = 0; i < kBacklog; ++i) File::WriteEntry(env, kQueue, kBody);
    state.ResumeTiming();
    std::size_t taken = 0;
    for (;;) {
      const std::vector<std::string> entries = File::ReadTopEntries(env, kQueue);
      if (entries.empty()) break;
      for (const std::string& entry : entries) benchmark::DoNotOptimize(File::SplitSource(entry));
      File::DeleteTopEntries(env, kQueue, static_cast<int>(entries.size()));
      taken += entries.size();
    }
    if (taken != kBacklog) state.SkipWithError("not every entry was taken");
  }
  state.SetItemsProcessed(state.iterations() * kBacklog);
}
BENCHMARK(BM_DrainBacklog)->Unit(benchmark::kMillisecond);

// A queue of about the given size: entries of some 100 bytes.
void FillQueue(const std::string& programPath, std::int64_t bytes) {
  std::ofstream out(platform::HostPath(programPath), std::ios::binary | std::ios::trunc);
  const std::string entry = "--- Entry by DOD Default on 12-13-2026 01:02:03.45\r\n" + kBody + "\r\n";
  for (std::int64_t written = 0; written < bytes; written += static_cast<std::int64_t>(entry.size())) out << entry;
}

void BM_ReadTopEntry(benchmark::State& state) {
  platform::Environment env;  // the logs off
  const std::string path = "C:\\queues\\Big_" + std::to_string(state.range(0)) + ".txt";
  FillQueue(path, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(File::ReadTopEntry(env, path));
  state.counters["file_bytes"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ReadTopEntry)->Arg(100 * 1024)->Arg(10 * 1024 * 1024);

// For scale: what reading the whole 10 MB file costs.
void BM_ReadWholeFile(benchmark::State& state) {
  const std::string path = "C:\\queues\\Big_" + std::to_string(state.range(0)) + ".txt";
  FillQueue(path, state.range(0));
  const std::string host = platform::HostPath(path);
  std::string buffer(1 << 20, '\0');
  for (auto _ : state) {
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
  }
}
BENCHMARK(BM_ReadWholeFile)->Arg(10 * 1024 * 1024);

}  // namespace
