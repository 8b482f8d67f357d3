// application.h - the process-wide set-up that korvan's window relies on, shared by
// korvan, its screenshot tool and its start-up benchmark, so that all three start the
// window the same way.
#pragma once

namespace shell {

// Before the QApplication exists: the program's name and the event dispatcher.
void PrepareApplication();

// After the QApplication exists: one look on every desktop, so that the window's fixed
// layout fits the same way.
void StyleApplication();

}  // namespace shell
