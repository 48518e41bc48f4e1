/*
 * Turns starting at login on or off by writing or deleting one per-user file: a launch agent on
 * macOS, an autostart desktop entry elsewhere. setStartAtLogin() takes the place from
 * autostartPath() and the text from autostartEntry(), which starts the given program with --tray.
 * No state is kept in memory, so the file alone carries the setting, and turning it on again
 * rewrites the file with the current program path.
 */
#include "ui/desktop/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "base/locations.h"
#include "ui/widgets/util.h"

namespace kelvo::ui {

namespace {

// An argument of an Exec line: quoted, with the characters that quoting leaves special escaped,
// and "%" doubled (it starts a field code).
QString execArgument(const QString& arg) {
  QString out = "\"";
  for (QChar c : arg) {
    // The quotes keep a path with spaces as one argument: /opt/my app/50% becomes "/opt/my
    // app/50%%", and a $ in it becomes \$.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c == '%' ? QString("%%") : QString(c);
  }
  return out + "\"";
}

}  // namespace

QString autostartPath() {
#ifdef Q_OS_MACOS
  return qs(base::homeDir().value_or("")) + "/Library/LaunchAgents/dev.kelvo.Kelvo.plist";
#else
  return qs(base::userConfigDir().value_or("")) + "/autostart/dev.kelvo.Kelvo.desktop";
#endif
}

QString autostartEntry(const QString& program) {
#ifdef Q_OS_MACOS
  return QString(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
             "<plist version=\"1.0\">\n<dict>\n"
             "  <key>Label</key><string>dev.kelvo.Kelvo</string>\n"
             "  <key>ProgramArguments</key><array><string>%1</string><string>--tray</string>"
             "</array>\n  <key>RunAtLoad</key><true/>\n</dict>\n</plist>\n")
      .arg(program.toHtmlEscaped());
#else
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Kelvo\n"
         "Comment=插入备份盘时自动备份\n"
         "Exec=" +
         execArgument(program) +
         " --tray\n"
         "Icon=dev.kelvo.Kelvo\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
#endif
}

base::Error setStartAtLogin(bool on, const QString& program) {
  QString path = autostartPath();
  if (!on) {
    // Turning it off when there is no entry counts as success.
    if (QFile::exists(path) && !QFile::remove(path)) {
      return base::Error::make("无法删除 " + fsPath(path));
    }
    return {};
  }
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  // QSaveFile writes to a temporary file and replaces the entry at commit(), so a failed write
  // leaves the former entry in place. A directory that could not be made shows up here as a failed
  // open().
  if (!file.open(QIODevice::WriteOnly) || file.write(autostartEntry(program).toUtf8()) < 0 ||
      !file.commit()) {
    return base::Error::make("无法写入 " + fsPath(path) + ": " + fsPath(file.errorString()));
  }
  return {};
}

}  // namespace kelvo::ui
