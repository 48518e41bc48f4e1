// A notification with buttons over the freedesktop Notifications service on the session bus: the
// service is asked once whether it shows buttons ("actions"); the buttons answer through its
// ActionInvoked signal.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include "ui/desktop/action_notice.h"

namespace kelvo::ui::desktop {

namespace {

const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";

QDBusMessage notifications(const char* method) {
  return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

}  // namespace

// Receives the service's signals; a slot of a QObject is what a D-Bus signal can be connected to.
class NoticeSignals : public QObject {
  Q_OBJECT

 signals:
  void invoked(uint id, const QString& key);
  void closed(uint id);

 public slots:
  void actionInvoked(uint id, const QString& key) { emit invoked(id, key); }
  void notificationClosed(uint id, uint) { emit closed(id); }
};

// The handlers below capture this by reference, so it must stay at one address while they can run;
// the unique_ptr in Platform keeps it there.
struct ActionNotice::Platform::State {
  // The receiver is also a child of the owner; QPointer turns null if the owner deletes it first.
  QPointer<NoticeSignals> receiver;
  enum class Buttons { Unknown, Shown, NotShown } buttons = Buttons::Unknown;
  uint id = 0;         // the notice on the screen, 0 for none
  uint64_t shown = 0;  // counts show() and close(): an answer to an earlier call is stale
  bool wanted = false;
  std::function<void(const QString&)> chosen;
};

ActionNotice::Platform::Platform() : state(std::make_unique<State>()) {}

ActionNotice::Platform::~Platform() {
  // Deleting the receiver ends its connections, whose handlers hold a reference to the state about
  // to go.
  delete state->receiver;
}

namespace {

// Sends the Notify call and returns without waiting; the answer brings the id that later presses,
// replacements and close() depend on.
void notify(QObject* owner, ActionNotice::Platform::State& st, const QString& title,
            const QString& body, const std::vector<NoticeAction>& actions, int timeoutMs,
            std::function<void()> unavailable) {
  QStringList flat;
  // Notify takes the buttons as one flat list of key and label pairs, so two buttons give four
  // strings.
  for (const NoticeAction& a : actions) flat << a.key << a.label;
  QVariantMap hints{{"desktop-entry", QString("dev.kelvo.Kelvo")},
                    {"urgency", QVariant::fromValue<uchar>(1)}};
  QDBusMessage m = notifications("Notify");
  // A nonzero st.id asks the service to replace that notice in place; 0 asks for a new one.
  m << QString("Kelvo") << st.id << QString("dev.kelvo.Kelvo") << title << body << flat << hints
    << timeoutMs;
  // Kept to tell whether this call is still the latest. If show() makes the count 1 and close()
  // makes it 2 before the answer, 1 != 2 and the new notice is closed by its id.
  const uint64_t call = st.shown;
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(m), owner);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                   [&st, call, unavailable](QDBusPendingCallWatcher* w) {
                     QDBusPendingReply<uint> reply = *w;
                     w->deleteLater();
                     if (reply.isError()) {
                       // The service may have gone or been replaced, so the next show() asks for
                       // its capabilities again.
                       st.buttons = ActionNotice::Platform::State::Buttons::Unknown;
                       if (call == st.shown && unavailable) unavailable();
                       return;
                     }
                     if (call == st.shown && st.wanted) {
                       st.id = reply.value();
                       return;
                     }
                     // Closed (or shown anew) before the service answered.
                     QDBusMessage c = notifications("CloseNotification");
                     c << reply.value();
                     QDBusConnection::sessionBus().asyncCall(c);
                   });
}

}  // namespace

void ActionNotice::Platform::show(QObject* owner, const QString& title, const QString& body,
                                  const std::vector<NoticeAction>& actions, int timeoutMs,
                                  std::function<void(const QString&)> chosen,
                                  std::function<void()> unavailable) {
  State& st = *state;
  ++st.shown;
  st.wanted = true;
  st.chosen = std::move(chosen);
  QDBusConnection bus = QDBusConnection::sessionBus();
  // A NotShown answer is remembered and ends later calls here without a query, while the bus
  // connection is checked at each show().
  if (!bus.isConnected() || st.buttons == State::Buttons::NotShown) {
    if (unavailable) unavailable();
    return;
  }
  // Made once and reused, since connecting on every show() would deliver one press several times.
  if (!st.receiver) {
    st.receiver = new NoticeSignals;
    st.receiver->setParent(owner);
    QObject::connect(st.receiver, &NoticeSignals::invoked, st.receiver,
                     [&st](uint id, const QString& key) {
                       // The service's signals can also concern notices of other programs, so just
                       // the id on the screen counts.
                       if (id != 0 && id == st.id && st.wanted && st.chosen) st.chosen(key);
                     });
    QObject::connect(st.receiver, &NoticeSignals::closed, st.receiver, [&st](uint id) {
      // With the id forgotten, the next show() asks for a new notice and close() has nothing to
      // send.
      if (id == st.id) st.id = 0;
    });
    bus.connect(kService, kPath, kInterface, "ActionInvoked", st.receiver,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, "NotificationClosed", st.receiver,
                SLOT(notificationClosed(uint, uint)));
  }
  if (st.buttons == State::Buttons::Shown) {
    return notify(owner, st, title, body, actions, timeoutMs, std::move(unavailable));
  }
  const uint64_t call = st.shown;
  auto* watcher =
      new QDBusPendingCallWatcher(bus.asyncCall(notifications("GetCapabilities")), owner);
  QObject::connect(
      watcher, &QDBusPendingCallWatcher::finished, owner,
      [owner, &st, call, title, body, actions, timeoutMs, unavailable](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QStringList> reply = *w;
        w->deleteLater();
        // On an error this show() ends as unavailable, while st.buttons stays as it was.
        bool buttons = !reply.isError() && reply.value().contains("actions");
        // A service that did not answer may be there next time.
        if (!reply.isError()) {
          st.buttons = buttons ? State::Buttons::Shown : State::Buttons::NotShown;
        }
        // Checked after the capability is stored, so even a stale answer can spare the next show()
        // the query.
        if (call != st.shown) return;
        if (!buttons) {
          if (unavailable) unavailable();
          return;
        }
        notify(owner, st, title, body, actions, timeoutMs, unavailable);
      });
}

void ActionNotice::Platform::close() {
  State& st = *state;
  ++st.shown;
  st.wanted = false;
  st.chosen = {};
  // 0 can also mean that Notify is still unanswered; the raised count then makes its handler close
  // the notice.
  if (st.id == 0) return;
  QDBusMessage c = notifications("CloseNotification");
  c << st.id;
  st.id = 0;
  QDBusConnection::sessionBus().asyncCall(c);
}

}  // namespace kelvo::ui::desktop

#include "action_notice_linux.moc"
