#pragma once

#include <QMainWindow>

#include "config/config.h"

namespace kelvo::ui {

// The main window with its two tabs over the shared settings; the caller owns `cfg`.
QMainWindow* newMainWindow(config::Config& cfg);

// Starts the application, shows the main window and runs until it is closed.
int Run(int argc, char** argv);

}  // namespace kelvo::ui
