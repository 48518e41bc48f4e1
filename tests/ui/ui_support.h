#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTest>
#include <functional>
#include <ostream>

#include "support/tempdir.h"
#include "ui/widgets/dialogs.h"

// Failures print texts as text.
inline std::ostream& operator<<(std::ostream& os, const QString& s) {
  return os << s.toStdString();
}
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace kelvo::test {

// Runs the event loop until `done` holds (or 20 s pass); false on time-out.
inline bool waitFor(const std::function<bool()>& done) {
  return QTest::qWaitFor(done, 20000);
}

// A fresh home folder with its own settings and Trash, and empty dialog queues.
struct UiHome {
  TempDir home;
  ScopedEnv h{"HOME", home.path().c_str()};
  ScopedEnv c{"XDG_CONFIG_HOME", nullptr};
  ScopedEnv d{"XDG_DATA_HOME", nullptr};
  UiHome() { reset(); }
  ~UiHome() { reset(); }
  static void reset() {
    auto& hooks = ui::dialogs::testHooks();
    hooks.folders.clear();
    hooks.pickerStarts.clear();
    hooks.confirms.clear();
    hooks.shown.clear();
  }
  static std::vector<ui::dialogs::Shown>& shown() { return ui::dialogs::testHooks().shown; }
};

}  // namespace kelvo::test
