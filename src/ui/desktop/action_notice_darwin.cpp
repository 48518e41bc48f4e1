// macOS: notifications with buttons need the app's own notification centre entitlement; until
// then the caller asks in its window.
#include "ui/desktop/action_notice.h"

namespace kelvo::ui::desktop {

struct ActionNotice::Platform::State {};

ActionNotice::Platform::Platform() : state(std::make_unique<State>()) {}
ActionNotice::Platform::~Platform() = default;

void ActionNotice::Platform::show(QObject*, const QString&, const QString&,
                                  const std::vector<NoticeAction>&, int,
                                  std::function<void(const QString&)>,
                                  std::function<void()> unavailable) {
  if (unavailable) unavailable();
}

void ActionNotice::Platform::close() {}

}  // namespace kelvo::ui::desktop
