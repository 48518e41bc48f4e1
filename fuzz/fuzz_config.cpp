// The settings reader: any bytes in the settings file. What it accepts, Save writes back so that it
// reads as the same record.
#include "config/config.h"
#include "fuzz_support.h"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<config::Config> cfg = config::decode(std::string(fuzz::bytes(data, size)));
  if (!cfg) return 0;
  std::string written = config::encode(*cfg);
  std::optional<config::Config> again = config::decode(written);
  fuzz::check(again.has_value(), "a written settings file reads back");
  fuzz::check(config::encode(*again) == written, "reading back changes nothing");
  fuzz::check(again->CustomRules == cfg->CustomRules, "the rules survive a save");
  return 0;
}
