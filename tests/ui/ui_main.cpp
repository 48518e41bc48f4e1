#include <gtest/gtest.h>

#include <QApplication>

#include "drives/drives.h"
#include "ui/app/keys.h"
#include "ui/app/theme.h"
#include "ui/desktop/desktop_services.h"
#include "ui/widgets/dialogs.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kelvo::ui::installAppTheme();
  kelvo::ui::installKeyConventions(app);
  kelvo::ui::dialogs::testHooks().enabled = true;
  // Nor does any notification of theirs reach the machine's desktop.
  kelvo::ui::desktop::noticeTestHooks().enabled = true;
  // The window's tests see no drive but those a test gives them: never the machine's own.
  kelvo::drives::SetListForTests([] { return std::vector<kelvo::drives::Drive>{}; });
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
