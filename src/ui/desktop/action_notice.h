// The platform's part of ActionNotice (desktop_services.h).
#pragma once

#include "ui/desktop/desktop_services.h"

namespace kelvo::ui::desktop {

struct ActionNotice::Platform {
  Platform();
  ~Platform();
  // `unavailable` runs at most once for a show(), at once or after a later answer; `chosen` may
  // run for repeated presses until close() or the next show().
  void show(QObject* owner, const QString& title, const QString& body,
            const std::vector<NoticeAction>& actions, int timeoutMs,
            std::function<void(const QString&)> chosen, std::function<void()> unavailable);
  void close();

  struct State;
  std::unique_ptr<State> state;
};

}  // namespace kelvo::ui::desktop
