// list_dialog.h - the dialog that opens and saves objectives lists, in program paths.
//
// Qt's own (non-native) file dialog, taught to speak as the rest of Korvan does: the side
// bar holds the prefix's drives by letter ("C:\"), the folder shown is a program path
// ("C:\work2"), and a program path typed as the name, in any spelling that the path rules
// take ("c:/Work2/wait.lst"), is taken as it is. The dialog still browses host folders
// underneath; only what a person reads and types is a program path.
#pragma once

#include <QFileDialog>
#include <QString>

#include <string>

namespace shell {

class ListFileDialog : public QFileDialog {
 public:
  ListFileDialog(QWidget* parent, const std::string& startFolder, bool forSaving);

  // The chosen file as a program path; empty until accepted.
  const std::string& Chosen() const { return chosen_; }
  // What the side bar shows on a row, and the folder shown above the files.
  QString SidebarName(int row) const;
  QString ShownFolder() const;

  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool forSaving_;
  std::string chosen_;
};

}  // namespace shell
