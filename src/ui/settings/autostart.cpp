/*
 * Switches starting at login on or off by writing or deleting one file for the user. Both
 * directions ask autostartPath() for the place, so switching off targets the file that switching
 * on writes. The content is built as a single string, a property list on macOS and a desktop entry
 * elsewhere, with the program's path escaped for the format it lands in.
 */
#include "ui/settings/autostart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/fd.h"
#include "base/fs.h"
#include "base/locations.h"
#include "base/path.h"
#include "ui/widgets/util.h"

namespace kelvo::ui {

namespace {

// An argument of an Exec line: quoted, with the characters that quoting leaves special escaped,
// and "%" doubled (it starts a field code).
QString execArgument(const QString& arg) {
  // The quotes keep a path with spaces one argument: /opt/50% off/kelvo becomes "/opt/50%%
  // off/kelvo".
  QString out = "\"";
  for (QChar c : arg) {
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
  // A bare & or < in the path would break the XML, so the path is escaped before it takes the
  // place of %1.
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

// Written whole and renamed into place, as the settings are; a failure says its cause in words.
base::Error setStartAtLogin(bool on, const QString& program) {
  const std::string path = fsPath(autostartPath());
  if (!on) {
    // An entry that is already gone counts as success, so switching off twice is no error.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return base::errnoError(base::Op::Remove, path, errno);
    }
    return {};
  }
  const std::string folder = base::path::parent(path);
  if (base::Error err = base::mkdirAll(folder, 0755)) return err;
  // replaceFileAt() is given an open folder and a bare file name, so the folder has to exist by
  // now; O_DIRECTORY fails the open if something else has that name.
  base::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return base::errnoError(base::Op::Open, folder, errno);
  return base::replaceFileAt(dir.get(), base::path::base(path),
                             autostartEntry(program).toStdString(), 0644, path);
}

}  // namespace kelvo::ui
