#include "ui/app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDataStream>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstring>

#include "base/locations.h"
#include "ui/widgets/util.h"

namespace kelvo::ui {

namespace {

constexpr char kTaken = 'k';
constexpr quint32 kMagic = 0x4b656c31;  // "Kel1": what a Kelvo of this way of handing sends first
// More than any command line of Kelvo's: a peer that sends more is not one.
constexpr qint64 kMaxMessage = 64 * 1024;

QByteArray messageOf(const QStringList& arguments) {
  QByteArray message;
  QDataStream out(&message, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_0);
  out << kMagic << arguments;
  return message;
}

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
  auto* server = new QLocalServer(owner);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket left by a Kelvo that ended without removing it: the lock says none listens there.
  QLocalServer::removeServer(socketPath());
  QObject::connect(server, &QLocalServer::newConnection, server, [server, handed] {
    while (QLocalSocket* peer = server->nextPendingConnection()) takeArguments(peer, handed);
  });
  return server->listen(socketPath());
}

void takeArguments(QLocalSocket* peer, const std::function<void(const QStringList&)>& handed) {
  QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
  QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, handed] {
    if (peer->bytesAvailable() > kMaxMessage) return peer->abort();
    QDataStream in(peer);
    in.setVersion(QDataStream::Qt_6_0);
    in.startTransaction();
    quint32 magic = 0;
    in >> magic;
    if (in.status() == QDataStream::Ok && magic != kMagic) return peer->abort();
    QStringList arguments;
    in >> arguments;
    if (!in.commitTransaction()) return;  // more to come
    peer->write(&kTaken, 1);
    peer->flush();
    if (handed) handed(arguments);
  });
}

}  // namespace kelvo::ui
