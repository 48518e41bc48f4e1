#include "ui/app/font_warmup.h"

namespace kelvo::ui {

// Core Text keeps the system's fonts ready; there is nothing to load ahead.
FontWarmup::FontWarmup() = default;

}  // namespace kelvo::ui
