// macOS: the power supply is IOKit's to tell; unknown here, so nothing is held back for it.
#include "ui/desktop/desktop_services.h"

namespace kelvo::ui::desktop {

Power power() {
  return {};
}

}  // namespace kelvo::ui::desktop
