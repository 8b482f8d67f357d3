// Real processes on real files: several xeb writers against one consumer of an interface
// file, and the stand-in carrying out entries written with xeb.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "databank/data.h"
#include "interface/file.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "process.h"
#include "scratch.h"
#include "status/status.h"

using testing_support::Scratch;

namespace {

const std::string kXeb = XEB_PATH;
const std::string kStandin = VELT_STANDIN_PATH;

class RealProcesses : public ::testing::Test {
 protected:

  static std::string Xeb(const std::vector<std::string>& arguments, const std::string& input = "") {
    const auto result = testing_support::Run(kXeb, arguments, input);
    // A nonzero exit status fails the test, yet the output is still returned; the first argument,
    // the xeb command, labels the failure.
    EXPECT_EQ(result.status, 0) << arguments[0];
    return result.output;
  }

  Scratch scratch_;
  // Each test gets a new fixture and so its own Scratch; env is declared after scratch_ so that it
  // refers to an already constructed member.
  platform::Environment& env = scratch_.env;
};

// A stand-in started by a test, stopped for good when the test ends early.
struct Standin {
  explicit Standin(const std::vector<std::string>& arguments) : pid(testing_support::Start(kStandin, arguments)) {}
  ~Standin() {
    if (pid > 0 && ::kill(pid, SIGKILL) == 0) testing_support::Wait(pid);
  }
  int Stop(int signal) {
    if (::kill(pid, signal) != 0) return -1;
    const int status = testing_support::Wait(pid);
    pid = 0;
    return status;
  }
  pid_t pid;
};

// An entry is waiting when the interface file has a host path and exists with at least one byte; a
// missing or empty file counts as an empty queue.
bool HasContent(platform::Environment& env, const std::string& path) {
  const std::string host = platform::HostPath(File::InterfacePath(env, path));
  struct stat info;
  return !host.empty() && ::stat(host.c_str(), &info) == 0 && info.st_size > 0;
}

}  // namespace

// Eight writers append 500 entries of two lines each with xeb while this process takes
// entries from the top: every entry is taken exactly once, whole, none is left behind,
// and each writer's entries come in the order it wrote them.
TEST_F(RealProcesses, EightWritersAndOneConsumerKeepEveryWritersOrder) {
  constexpr int kWriters = 8;
  constexpr int kEntries = 500;
  const std::string queue = "C:\\queue\\PO.txt";
  std::filesystem::create_directories(scratch_.DriveC() + "/queue");

  std::vector<std::unique_ptr<testing_support::Writer>> writers;
  for (int w = 1; w <= kWriters; ++w) {
    // Each writer is a shell loop that calls xeb write-entry once per entry, with $0, $1 and $2
    // bound to xeb, the queue and the writer number; entry 7 of writer 3 gets the body "entry 3
    // 7\r\nsecond line".
    const std::string loop = "i=1; while [ $i -le " + std::to_string(kEntries) +
                             " ]; do \"$0\" write-entry \"$1\" \"$(printf 'entry %s %s\\r\\nsecond line' $2 $i)\" "
                             "|| { echo \"write-entry of entry $i: exit status $?\" >&2; exit 1; }; i=$((i+1)); done";
    writers.push_back(std::make_unique<testing_support::Writer>(
        std::to_string(w), "/bin/sh", std::vector<std::string>{"-c", loop, kXeb, queue, std::to_string(w)}));
  }

  std::map<std::string, int> taken;
  std::vector<std::string> torn;
  // Holds the highest number taken from each writer, indexed 1 to 8.
  std::vector<int> last(kWriters + 1, 0);
  int outOfOrder = 0;
  int running = kWriters;
  std::vector<bool> ended(kWriters, false);
  // Goes on until every writer has ended and the file is empty, so entries written just before a
  // writer ended are still drained.
  while (running > 0 || HasContent(env, queue)) {
    for (int w = 0; w < kWriters; ++w) {
      if (!ended[w] && writers[w]->HasEnded()) {
        ended[w] = true;
        --running;
        EXPECT_EQ(writers[w]->Failure(), "");
      }
    }
    if (!HasContent(env, queue)) {
      platform::WaitForEvents(2);
      continue;
    }
    // This process is the only one taking entries, so the entry deleted is the one just read.
    const std::string top = File::ReadTopEntry(env, queue);
    File::DeleteTopEntry(env, queue);
    const std::string body = File::SplitSource(top).body;
    int writer = 0, number = 0;
    char tail[32] = {};
    // A whole entry starts with the source line that write-entry adds when no source is given,
    // followed by its first body line, and its body yields all 3 sscanf fields; %31s keeps the
    // word within tail.
    if (top.rfind("SET SOURCE = 0.0.0.0\r\nentry ", 0) != 0 ||
        std::sscanf(body.c_str(), "entry %d %d\r\nsecond %31s", &writer, &number, tail) != 3 ||
        std::string(tail) != "line" || writer < 1 || writer > kWriters) {
      torn.push_back(top);
      continue;
    }
    ++taken[body];
    // Equal or lower numbers both count: taking 5 from writer 2 after its 7 counts once and sets
    // last to 5.
    if (number <= last[writer]) ++outOfOrder;
    last[writer] = number;
  }

  EXPECT_TRUE(torn.empty()) << torn.size() << " torn, the first: [" << torn.front() << "]";
  EXPECT_EQ(outOfOrder, 0);
  // Bodies differ by writer and number, so 8 × 500 = 4000 distinct bodies means none was lost, and
  // the counts below show that none was taken twice.
  EXPECT_EQ(taken.size(), static_cast<std::size_t>(kWriters * kEntries));
  for (const auto& [body, count] : taken) EXPECT_EQ(count, 1) << body;
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.Temp())) << "no swap file left";
}

TEST_F(RealProcesses, XebInterfaceCommands) {
  Xeb({"write-entry", "PO.txt", "SET a = 1"});
  Xeb({"write-entry", "PO.txt", "-", "1.2.3.4"}, "SET b = 2\r\nSET c = 3\n");
  EXPECT_EQ(Xeb({"read-top", "PO.txt"}), "SET SOURCE = 0.0.0.0\r\nSET a = 1\r\n");
  Xeb({"delete-top", "PO.txt"});
  EXPECT_EQ(Xeb({"read-top", "PO.txt"}), "SET SOURCE = 1.2.3.4\r\nSET b = 2\r\nSET c = 3\r\n");
  Xeb({"delete-top", "PO.txt"});
  EXPECT_EQ(Xeb({"read-top", "PO.txt"}), "");
  EXPECT_EQ(Scratch::Read(scratch_.Home() + "/PO.txt"), "");
  // A blank body makes no entry, and xeb says so.
  EXPECT_EQ(testing_support::Run(kXeb, {"write-entry", "PO.txt", "  "}).status, 1);
  EXPECT_EQ(Scratch::Read(scratch_.Home() + "/PO.txt"), "");
  // A command with too few or too many arguments ends with status 2.
  EXPECT_EQ(testing_support::Run(kXeb, {"read-top"}).status, 2);
  EXPECT_EQ(testing_support::Run(kXeb, {"write-entry", "a", "b", "c", "d"}).status, 2);
}

TEST_F(RealProcesses, XebStatusCommands) {
  EXPECT_EQ(Xeb({"locate-status"}), "C:\\temp\\STATUS\n");
  EXPECT_EQ(Xeb({"is-installed", "Tool"}), "no\n");
  Xeb({"register", "Tool"});
  EXPECT_EQ(Xeb({"is-running", "Tool"}), "yes\n");
  EXPECT_EQ(Xeb({"is-installed", "Tool"}), "yes\n");
  EXPECT_EQ(Xeb({"info", "Tool", "path"}), "C:\\korvan\\xeb.EXE\n");
  Xeb({"register-info", "Tool", "Author", "someone"});
  EXPECT_EQ(Xeb({"info", "Tool", "Author"}), "someone\n");
  Xeb({"unregister", "Tool"});
  EXPECT_EQ(Xeb({"is-running", "Tool"}), "no\n");
  // Not installed: nothing is started, nothing is waited for, and the status says so.
  EXPECT_EQ(testing_support::Run(kXeb, {"ensure-running", "Ghost"}).status, 1);
  EXPECT_EQ(testing_support::Run(kXeb, {"--log", "run-app", "Ghost"}).status, 1);
  EXPECT_NE(Scratch::Read(scratch_.Home() + "/STATUS.log").find("| Running application [Ghost] (path is []) in state [4]\r\n"),
            std::string::npos);
}

// The stand-in finds or sets up its files through C:\FileLoc, registers itself, carries
// out the entries written with xeb, and unregisters on SIGTERM.
TEST_F(RealProcesses, StandinCarriesOutEntries) {
  const std::string home = scratch_.DriveC() + "/velt";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(scratch_.DriveC() + "/queues");
  Data::SetEntry(env, "C:\\FileLoc", "VELT PO Input", "C:\\queues\\In.txt");
  STATUS::LocateStatus(env);
  ::setenv("KORVAN_HOME", home.c_str(), 1);
  Standin standin({});
  ::setenv("KORVAN_HOME", scratch_.Home().c_str(), 1);

  // The stand-in's registration is done: it runs, and its path is written.
  ASSERT_TRUE(testing_support::WaitUntil([this] {
    return testing_support::Run(kXeb, {"is-running", "VELT"}).output == "yes\n" &&
           !Data::Query(env, "C:\\temp\\STATUS", "VELT path").empty();
  }));
  EXPECT_EQ(Data::Query(env, "C:\\FileLoc", "VELT PO Input"), "C:\\queues\\In.txt") << "kept";
  const std::string variables = Data::Query(env, "C:\\FileLoc", "VELT Data variables");
  EXPECT_EQ(variables, "C:\\velt\\Data_Variables") << "the default, registered";
  EXPECT_EQ(Data::Query(env, "C:\\temp\\STATUS", "VELT path"), "C:\\velt\\velt-standin.EXE");

  Xeb({"write-entry", "C:\\queues\\In.txt", "SET Alpha = 1"});
  // One entry of many lines. The checks below show that command words and names ignore case,
  // values are trimmed and split at the first "=", a line without a known command or without "="
  // changes nothing, and REMOVE takes out the earlier Alpha.
  Xeb({"write-entry", "C:\\queues\\In.txt", "-"},
      "set beta =  two words \r\n"
      "APPEND list = a\r\n"
      "append List = b\r\n"
      "  Sleep 20\r\n"
      "this line is ignored\r\n"
      "SET nothing\r\n"
      "SET gamma = x = y\n"
      "REMOVE Alpha\n");
  // Written last: the wait below takes done = yes, together with an empty input file, as the sign
  // that the earlier entries were carried out.
  Xeb({"write-entry", "C:\\queues\\In.txt", "SET done = yes"});
  // The stand-in carries out the entries it has taken, then removes them from its file.
  ASSERT_TRUE(testing_support::WaitUntil([&] {
    return Data::Query(env, variables, "done") == "yes" && Scratch::Read(scratch_.DriveC() + "/queues/In.txt").empty();
  }));

  EXPECT_EQ(Data::Query(env, variables, "Alpha"), "");
  EXPECT_EQ(Data::Query(env, variables, "beta"), "two words");
  EXPECT_EQ(Data::Query(env, variables, "gamma"), "x = y");
  EXPECT_EQ(Data::FindSerialNumber(env, variables, "list", "a"), 1);
  EXPECT_EQ(Data::FindSerialNumber(env, variables, "list", "b"), 2);
  EXPECT_EQ(Data::Query(env, variables, "nothing"), "");
  EXPECT_EQ(Scratch::Read(scratch_.DriveC() + "/queues/In.txt"), "");

  EXPECT_EQ(Xeb({"is-running", "VELT"}), "yes\n");
  EXPECT_EQ(standin.Stop(SIGTERM), 0);
  EXPECT_EQ(Xeb({"is-running", "VELT"}), "no\n");
}

TEST_F(RealProcesses, StandinStopsOnSigintAndRefusesUnknownOptions) {
  STATUS::LocateStatus(env);
  Standin standin({"--start-delay", "0.2"});
  ASSERT_TRUE(testing_support::WaitUntil([] { return testing_support::Run(kXeb, {"is-running", "VELT"}).output == "yes\n"; }));
  EXPECT_EQ(Data::Query(env, "C:\\FileLoc", "VELT PO Input"), "C:\\korvan\\PO_Input.txt");
  EXPECT_EQ(standin.Stop(SIGINT), 0);
  EXPECT_EQ(Xeb({"is-running", "VELT"}), "no\n");

  // Unknown options and a delay that is not a number both end with status 2.
  EXPECT_EQ(testing_support::Run(kStandin, {"--bogus"}).status, 2);
  EXPECT_EQ(testing_support::Run(kStandin, {"--start-delay", "soon"}).status, 2);
}
