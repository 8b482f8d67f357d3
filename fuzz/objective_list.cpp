// objective_list.cpp - an objectives file on arbitrary bytes: read line by line as the
// window reads it, then every line carried out as an objective, with the references of
// WAIT FOR and CONDITION looked up in a data-variables databank and FileLoc registry made
// of arbitrary bytes too (values may hold references, also to themselves). Every tick
// ends: a wait is stopped after a few checks, and reference expansion is bounded.
//
// Input: databank bytes, NUL, objectives file bytes.
#include <string>
#include <vector>

#include "fake_panels.h"
#include "platform/files.h"
#include "runner/objective_runner.h"
#include "runner/references.h"
#include "support.h"

namespace {

const char* const kVariables = "C:\\fuzz\\vars.dat";

// The trimmed argument of a LOAD SCRIPT line, or false for any other line.
bool LoadScriptArgument(std::string_view line, std::string& argument) {
  const std::string objective = fuzz::TrimSpaces(line);
  if (objective.size() < 11 || fuzz::UpperAscii(objective.substr(0, 11)) != "LOAD SCRIPT") return false;
  argument = fuzz::TrimSpaces(std::string_view(objective).substr(11));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return -1;
  fuzz::UseScratchPrefix();
  const fuzz::Fields fields(data, size, 2);
  fuzz::WriteHostFile(fuzz::DriveC() + "/fuzz/vars.dat", fields.At(0));
  fuzz::WriteHostFile(fuzz::DriveC() + "/FileLoc", fields.At(0));
  fuzz::WriteHostFile(fuzz::DriveC() + "/fuzz/list.lst", fields.Rest());

  runner_test::FakeObjectivePanel objectives;
  {
    platform::LineReader file("C:\\fuzz\\list.lst");
    std::string_view line;
    while (file.IsOpen() && file.ReadLine(line)) objectives.rows.emplace_back(line);
  }
  const std::vector<std::string_view> expected = fuzz::SplitLines(fields.Rest());
  if (objectives.rows.size() != expected.size()) {
    fuzz::Broken("the objectives file's lines", std::to_string(expected.size()), std::to_string(objectives.rows.size()));
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (objectives.rows[i] != expected[i]) fuzz::Broken("an objectives line read whole", expected[i], objectives.rows[i]);
  }
  if (objectives.rows.size() > 24) objectives.rows.resize(24);

  runner_test::FakeScriptPanel scripts;
  scripts.wait = "0";
  std::vector<std::string> loaded;
  for (const std::string& row : objectives.rows) {
    std::string argument;
    if (LoadScriptArgument(row, argument)) loaded.push_back(argument);
  }
  std::size_t ticks = 0;
  runner::ObjectiveRunner objectiveRunner(fuzz::Program());
  while (objectives.timer && ticks++ <= objectives.rows.size()) {
    objectiveRunner.Tick(objectives, scripts, kVariables);
    // A wait is checked at each later tick; one that has not ended at its fourth check is
    // stopped, as the user would stop it.
    for (int checks = 1; objectiveRunner.Waiting() && checks < 4; ++checks) {
      objectiveRunner.Tick(objectives, scripts, kVariables);
    }
    if (objectiveRunner.Waiting() && !objectiveRunner.Stop(objectives)) fuzz::Broken("a wait can be stopped");
  }
  if (objectives.timer && !objectives.rows.empty()) fuzz::Broken("the list ends after its last row");
  // A stopped wait ends the run early, so only the rows before it were carried out.
  if (scripts.rows.size() > loaded.size()) fuzz::Broken("only LOAD SCRIPT queues a script");
  for (std::size_t i = 0; i < scripts.rows.size(); ++i) {
    if (scripts.rows[i] != loaded[i]) fuzz::Broken("LOAD SCRIPT queues its trimmed argument", loaded[i], scripts.rows[i]);
  }

  for (const std::string& row : objectives.rows) {
    const std::string replaced = runner::ReplaceAll(fuzz::Program(), row, kVariables);
    if (replaced.size() > (row.size() + 64) * 64 * (fields.At(0).size() + 1)) {
      fuzz::Broken("reference expansion stays bounded", row, replaced.substr(0, 200));
    }
  }
  return 0;
}
