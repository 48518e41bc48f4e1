#pragma once

#include <functional>

namespace kelvo::ui {

// Runs `onTerminate` on the UI thread when the process gets SIGTERM (the session ends, a service
// manager stops it) or SIGHUP, in place of dying on the spot, so that the window can keep what it
// remembers of itself and stop its work. Call once, after the application object exists.
void onTermination(std::function<void()> onTerminate);

}  // namespace kelvo::ui
