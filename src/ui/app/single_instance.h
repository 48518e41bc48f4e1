#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace kelvo::ui {

// One Kelvo per user, however it is started (the menu, the login item, a terminal, a second
// session): the first holds a lock in the user's runtime folder and listens on a local socket
// beside it; a later start hands its arguments over that socket and ends. The lock rather than the
// socket decides, so that two starts at the same moment cannot both become the first, and a
// socket left by a Kelvo that crashed is taken over by the next (the lock went with the crash).
class SingleInstance {
 public:
  enum class Role {
    First,        // this process is the one Kelvo: it goes on
    Handed,       // the arguments went to the running Kelvo: this process ends
    Unreachable,  // a Kelvo runs but did not take them
  };

  // `folder`: where the lock and the socket live (the user's runtime folder by default).
  explicit SingleInstance(QString folder = {});
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Needs no application object: a start that is not the first ends before it opens the display.
  // `waitMs`: how long a running Kelvo may take to start listening or to answer.
  Role claim(const QStringList& arguments, int waitMs = 10'000);
  // The first, once the application object exists: later starts' arguments (without the program's
  // name) go to `handed`, on the UI thread. The socket belongs to `owner`; only this user may
  // reach it, and a start of another user that does is hung up on.
  bool listen(QObject* owner, std::function<void(const QStringList&)> handed);

  // What a later start sends; how much of it `received` holds (`arguments` filled once whole).
  static QByteArray messageOf(const QStringList& arguments);
  enum class Message { Partial, Whole, Foreign };
  static Message readMessage(const QByteArray& received, QStringList& arguments);

  QString socketPath() const { return folder_ + "/kelvo.sock"; }
  QString lockPath() const { return folder_ + "/kelvo.lock"; }

 private:
  bool lock();
  enum class Handing { Taken, NoListener, NoAnswer };
  Handing handOver(const QByteArray& message, int waitMs) const;

  QString folder_;
  int lockFd_ = -1;
};

}  // namespace kelvo::ui
