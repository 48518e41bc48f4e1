#pragma once

#include <QApplication>

namespace kelvo::ui {

// Keyboard conventions of desktop programs that Qt leaves out: Enter or Return presses the
// focused button.
void installKeyConventions(QApplication& app);

}  // namespace kelvo::ui
