#include <fontconfig/fontconfig.h>

#include "ui/app/font_warmup.h"

namespace kelvo::ui {

// fontconfig sets itself up once per process, safely from any thread: Qt then finds it ready.
FontWarmup::FontWarmup() : thread_([] { FcInit(); }) {}

}  // namespace kelvo::ui
