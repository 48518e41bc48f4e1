#include "ui/app/termination.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

namespace kelvo::ui {

namespace {

int wakeFds[2] = {-1, -1};

// A signal handler may only do what is safe there: one byte down a socket wakes the UI thread.
void wake(int) {
  char byte = 1;
  (void)!::write(wakeFds[1], &byte, 1);
}

}  // namespace

void onTermination(std::function<void()> onTerminate) {
  if (wakeFds[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFds) != 0) return;
  auto* notifier =
      new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onTerminate, notifier] {
    char buf[16];
    while (::read(wakeFds[0], buf, sizeof buf) > 0) {
    }
    notifier->setEnabled(false);  // once is enough; a second signal while stopping changes nothing
    onTerminate();
  });
  struct sigaction sa {};
  sa.sa_handler = wake;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
}

}  // namespace kelvo::ui
