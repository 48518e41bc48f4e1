// What every platform's notice with buttons shares: the test hooks in front of the platform's own
// way of showing it (action_notice_linux.cpp, action_notice_darwin.cpp).
#include "ui/desktop/action_notice.h"

namespace kelvo::ui::desktop {

NoticeTestHooks& noticeTestHooks() {
  static NoticeTestHooks hooks;
  return hooks;
}

ActionNotice::ActionNotice(QObject* parent)
    : QObject(parent), platform_(std::make_unique<Platform>()) {}

ActionNotice::~ActionNotice() {
  // platform_ is still alive in this body, so the notice is taken down before the members are
  // destroyed.
  close();
}

// With the hooks off, both callbacks turn the platform's answers into signals, and unavailable()
// may be emitted before this returns.
void ActionNotice::show(const QString& title, const QString& body,
                        const std::vector<NoticeAction>& actions, int timeoutMs) {
  auto press = [this](const QString& key) { emit chosen(key); };
  NoticeTestHooks& hooks = noticeTestHooks();
  if (!hooks.enabled) {
    return platform_->show(this, title, body, actions, timeoutMs, press,
                           [this, title, body] { emit unavailable(title, body); });
  }
  if (!hooks.available) {
    // Nothing is added to `shown` here, and press() has no effect while `up` is false.
    hooks.up = false;
    emit unavailable(title, body);
    return;
  }
  QStringList labels;
  for (const NoticeAction& a : actions) labels << a.label;
  hooks.shown.push_back({title, body, labels});
  hooks.up = true;
  hooks.chosen = press;
}

void ActionNotice::close() {
  NoticeTestHooks& hooks = noticeTestHooks();
  if (!hooks.enabled) return platform_->close();
  hooks.up = false;
  // The hooks outlive every notice, so dropping the callback keeps press() from reaching an
  // ActionNotice that is gone.
  hooks.chosen = {};
}

}  // namespace kelvo::ui::desktop
