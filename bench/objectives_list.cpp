// objectives_list.cpp - reading an objectives list whose text is one long line (4 MB and
// 15 MB, no line break anywhere) and one of many short lines of the same size: the read
// must take time linear in the file's size. The process's peak resident memory is shown
// as a counter (it only grows, so the largest case's figure is the one that counts).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "objectives/list_file.h"

namespace {

class ListOnDisk {
 public:
  ListOnDisk(std::size_t bytes, bool oneLine) {
    char pattern[] = "/tmp/korvan-bench-XXXXXX";
    root_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(root_ + "/prefix/drive_c");
    ::setenv("KORVAN_PREFIX", (root_ + "/prefix").c_str(), 1);
    std::string content;
    content.reserve(bytes + 2);
    const std::string row = "WAIT FOR (DATA:done) a row of an objectives list";
    while (content.size() < bytes) {
      content += row;
      if (!oneLine) content += "\r\n";
    }
    content.resize(bytes);
    std::ofstream(root_ + "/prefix/drive_c/list.lst", std::ios::binary) << content;
  }
  ~ListOnDisk() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  std::string root_;
};

void ReadList(benchmark::State& state, bool oneLine) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
  ListOnDisk list(bytes, oneLine);
  for (auto _ : state) {
    const objectives::ListRead read = objectives::ReadObjectivesFile("C:\\list.lst");
    if (read.outcome != objectives::ReadOutcome::Read) state.SkipWithError("the list was not read");
    benchmark::DoNotOptimize(read.rows.data());
  }
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void OneLongLine(benchmark::State& state) { ReadList(state, true); }
void ManyShortLines(benchmark::State& state) { ReadList(state, false); }

BENCHMARK(OneLongLine)->Arg(4)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(ManyShortLines)->Arg(15)->Unit(benchmark::kMillisecond);

}  // namespace
