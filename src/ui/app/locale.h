#pragma once

#include <QApplication>

namespace kelvo::ui {

// Chinese dates and numbers whatever the session's locale says. Qt's own widgets (the folder
// picker's dates) follow the system locale, which Qt reads from the environment when the
// application object is made: call this before it, and before any thread starts.
void useChineseLocale();

// Qt's own dialogs (folder pickers, standard buttons) in the window's language; false when Qt's
// Chinese translations are not installed.
bool installTranslations(QApplication& app);

}  // namespace kelvo::ui
