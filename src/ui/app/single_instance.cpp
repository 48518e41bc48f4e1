#include "ui/app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDataStream>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/locations.h"
#include "ui/widgets/util.h"

namespace kelvo::ui {

namespace {

constexpr char kTaken = 'k';
constexpr quint32 kMagic = 0x4b656c31;  // "Kel1": what a Kelvo of this way of handing sends first
// More than any command line of Kelvo's: a peer that sends more is not one.
constexpr qint64 kMaxMessage = 64 * 1024;

// A socket file descriptor closed on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool sendAll(int fd, const QByteArray& data) {
  const char* p = data.constData();
  size_t left = static_cast<size_t>(data.size());
  while (left > 0) {
    ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool nonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The socket's mode keeps other users out where the system honours it; this is the check that
// holds everywhere.
bool fromThisUser(int fd) {
#ifdef SO_PEERCRED
  struct ucred peer {};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
#else
  uid_t uid = 0;
  gid_t gid = 0;
  return ::getpeereid(fd, &uid, &gid) == 0 && uid == ::geteuid();
#endif
}

// The first Kelvo's side of one later start: reads its message as it comes, answers, passes the
// arguments on, and hangs up. A peer that sends anything else is hung up on.
class LaterStart : public QObject {
 public:
  LaterStart(int fd, const std::function<void(const QStringList&)>& handed, QObject* parent)
      : QObject(parent), fd_(fd), handed_(handed), readable_(fd, QSocketNotifier::Read) {
    connect(&readable_, &QSocketNotifier::activated, this, [this] { read(); });
  }
  ~LaterStart() override {
    readable_.setEnabled(false);
    ::close(fd_);
  }

 private:
  void read() {
    char chunk[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) return hangUp();  // gone before it said all, or broken
      received_.append(chunk, n);
      if (received_.size() > kMaxMessage) return hangUp();
    }
    QStringList arguments;
    switch (SingleInstance::readMessage(received_, arguments)) {
      case SingleInstance::Message::Partial:
        return;  // more to come
      case SingleInstance::Message::Foreign:
        return hangUp();
      case SingleInstance::Message::Whole:
        break;
    }
    // One byte always fits an empty socket's buffer: the send does not wait.
    (void)::send(fd_, &kTaken, 1, MSG_NOSIGNAL);
    hangUp();
    if (handed_) handed_(arguments);
  }
  void hangUp() {
    readable_.setEnabled(false);
    deleteLater();
  }

  int fd_;
  std::function<void(const QStringList&)> handed_;
  QSocketNotifier readable_;
  QByteArray received_;
};

// The listening socket, watched on the UI thread. Gone with its owner, it takes its file along
// while the file is still the one it made.
class LaterStarts : public QObject {
 public:
  LaterStarts(int fd, std::string path, const struct stat& made,
              std::function<void(const QStringList&)> handed, QObject* owner)
      : QObject(owner),
        fd_(fd),
        path_(std::move(path)),
        made_(made),
        handed_(std::move(handed)),
        waiting_(fd, QSocketNotifier::Read) {
    connect(&waiting_, &QSocketNotifier::activated, this, [this] { accept(); });
  }
  ~LaterStarts() override {
    waiting_.setEnabled(false);
    ::close(fd_);
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == made_.st_dev &&
        st.st_ino == made_.st_ino) {
      ::unlink(path_.c_str());
    }
  }

 private:
  void accept() {
    for (;;) {
      int peer = ::accept(fd_, nullptr, nullptr);
      if (peer < 0 && errno == EINTR) continue;
      if (peer < 0) return;  // none waiting, or one that left before it was taken
      ::fcntl(peer, F_SETFD, FD_CLOEXEC);
      if (!fromThisUser(peer) || !nonBlocking(peer)) {
        ::close(peer);
        continue;
      }
      new LaterStart(peer, handed_, this);
    }
  }

  int fd_;
  std::string path_;
  struct stat made_;
  std::function<void(const QStringList&)> handed_;
  QSocketNotifier waiting_;
};

}  // namespace

SingleInstance::SingleInstance(QString folder) : folder_(std::move(folder)) {
  if (folder_.isEmpty()) folder_ = qs(base::userRuntimeDir().value_or(""));
}

SingleInstance::~SingleInstance() {
  if (lockFd_ >= 0) ::close(lockFd_);  // the lock goes with it
}

bool SingleInstance::lock() {
  if (lockFd_ < 0) {
    lockFd_ = ::open(fsPath(lockPath()).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  // Without a lock nothing can be shared: this start goes on by itself.
  if (lockFd_ < 0) return true;
  return ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
}

SingleInstance::Role SingleInstance::claim(const QStringList& arguments, int waitMs) {
  if (folder_.isEmpty()) return Role::First;
  const QByteArray message = messageOf(arguments);
  QDeadlineTimer deadline(waitMs);
  for (;;) {
    if (lock()) return Role::First;
    // The Kelvo that holds the lock may not listen yet, or may be ending: then look again, and
    // take the lock when it is free.
    switch (handOver(message, static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
      case Handing::Taken:
        return Role::Handed;
      case Handing::NoAnswer:
        return Role::Unreachable;
      case Handing::NoListener:
        break;
    }
    if (deadline.hasExpired()) return Role::Unreachable;
    ::usleep(50'000);
  }
}

// Over a plain socket: this side runs before there is an application object to run Qt's.
SingleInstance::Handing SingleInstance::handOver(const QByteArray& message, int waitMs) const {
  const std::string path = fsPath(socketPath());
  struct sockaddr_un addr {};
  if (path.size() >= sizeof addr.sun_path) return Handing::NoAnswer;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  Fd s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (s.fd < 0) return Handing::NoAnswer;
  if (::connect(s.fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
    return Handing::NoListener;
  }
  struct timeval tv {
    waitMs / 1000, (waitMs % 1000) * 1000
  };
  ::setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  ::setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (!sendAll(s.fd, message)) return Handing::NoAnswer;
  char answer = 0;
  ssize_t n;
  do {
    n = ::recv(s.fd, &answer, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n == 1 && answer == kTaken) return Handing::Taken;
  // Closed without an answer: the first was ending. Anything else: it does not answer.
  return n == 0 ? Handing::NoListener : Handing::NoAnswer;
}

bool SingleInstance::listen(QObject* owner, std::function<void(const QStringList&)> handed) {
  if (folder_.isEmpty() || lockFd_ < 0) return false;
  const std::string path = fsPath(socketPath());
  struct sockaddr_un addr {};
  if (path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  Fd s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (s.fd < 0 || !nonBlocking(s.fd)) return false;
  // A socket left by a Kelvo that ended without removing it: the lock says none listens there.
  // Whatever else sits under that name is not ours to remove, and the bind below fails on it.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
  // Linux gives the socket's file the mode of the socket itself; elsewhere it is set once bound.
  // Either way the peer is checked as well: the folder, not the mode, is what some systems honour.
  ::fchmod(s.fd, 0600);
  if (::bind(s.fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) return false;
  ::fchmodat(AT_FDCWD, path.c_str(), 0600, AT_SYMLINK_NOFOLLOW);
  if (::lstat(path.c_str(), &st) != 0 || ::listen(s.fd, 16) != 0) return false;
  new LaterStarts(std::exchange(s.fd, -1), path, st, std::move(handed), owner);
  return true;
}

QByteArray SingleInstance::messageOf(const QStringList& arguments) {
  QByteArray message;
  QDataStream out(&message, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_0);
  out << kMagic << arguments;
  return message;
}

SingleInstance::Message SingleInstance::readMessage(const QByteArray& received,
                                                    QStringList& arguments) {
  QDataStream in(received);
  in.setVersion(QDataStream::Qt_6_0);
  quint32 magic = 0;
  in >> magic;
  if (in.status() != QDataStream::Ok) return Message::Partial;
  if (magic != kMagic) return Message::Foreign;
  in >> arguments;
  if (in.status() == QDataStream::ReadPastEnd) return Message::Partial;
  return in.status() == QDataStream::Ok && in.atEnd() ? Message::Whole : Message::Foreign;
}

}  // namespace kelvo::ui
