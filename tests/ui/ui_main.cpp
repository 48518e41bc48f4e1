#include <gtest/gtest.h>

#include <QApplication>

#include "ui/app/keys.h"
#include "ui/app/theme.h"
#include "ui/widgets/dialogs.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kelvo::ui::installAppTheme();
  kelvo::ui::installKeyConventions(app);
  kelvo::ui::dialogs::testHooks().enabled = true;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
