// windowless_panels.cpp - the runners' panels over plain lists. A row that is not there
// reads as the empty text and selects nothing, as the window's lists behave.
#include "runner/windowless_panels.h"

namespace runner {
namespace {

// The cycle pause as the window's `xWait` box shows it at start.
constexpr std::string_view kCyclePause = " 10";

bool IsRow(int row, std::size_t count) { return row >= 0 && static_cast<std::size_t>(row) < count; }

}  // namespace

WindowlessPanels::WindowlessPanels(std::vector<std::string> objectives) : objectives_(std::move(objectives)) {}

int WindowlessPanels::RowCount() const { return static_cast<int>(queue_.size()); }
int WindowlessPanels::SelectedRow() const { return selectedRow_; }
void WindowlessPanels::SelectRow(int row) { selectedRow_ = IsRow(row, queue_.size()) ? row : -1; }
std::string WindowlessPanels::RowText(int row) const { return IsRow(row, queue_.size()) ? queue_[row] : std::string(); }

void WindowlessPanels::RemoveRow(int row) {
  if (IsRow(row, queue_.size())) queue_.erase(queue_.begin() + row);
  selectedRow_ = -1;
}

void WindowlessPanels::AppendRow(std::string_view text) { queue_.emplace_back(text); }
bool WindowlessPanels::ExecuteOn() const { return execute_; }
void WindowlessPanels::SwitchToExecute() { execute_ = true; }
void WindowlessPanels::SwitchToStandby() { execute_ = false; }
bool WindowlessPanels::KeepChecked() const { return false; }
std::string WindowlessPanels::WaitText() const { return std::string(kCyclePause); }

int WindowlessPanels::ObjectiveCount() const { return static_cast<int>(objectives_.size()); }
int WindowlessPanels::SelectedObjective() const { return selectedObjective_; }

void WindowlessPanels::SelectObjective(int row) {
  selectedObjective_ = IsRow(row, objectives_.size()) ? row : -1;
}

std::string WindowlessPanels::ObjectiveText(int row) const {
  return IsRow(row, objectives_.size()) ? objectives_[row] : std::string();
}

void WindowlessPanels::SetObjTimerEnabled(bool enabled) { objTimer_ = enabled; }
void WindowlessPanels::SetObjFrameEnabled(bool enabled) { objFrame_ = enabled; }
bool WindowlessPanels::ObjTimerEnabled() const { return objTimer_; }
bool WindowlessPanels::ObjFrameEnabled() const { return objFrame_; }

}  // namespace runner
