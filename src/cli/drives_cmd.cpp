#include <cstdio>
#include <cstring>

#include "base/format.h"
#include "cli/common.h"
#include "drives/drives.h"

namespace kelvo::cli {

int drivesCommand(int argc, char** argv) {
  bool asJson = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--json")) {
      asJson = true;
      continue;
    }
    bool help = !std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h");
    std::fputs(
        "usage: kelvo-cli drives [--json]\n"
        "\n"
        "Lists the mounted external volumes that can take a backup, with their names, file\n"
        "system types, capacity and free space. --json prints an array of {\"name\", \"path\",\n"
        "\"total\", \"free\" (bytes), \"label\", \"type\", \"uuid\"} (\"\" where unknown).\n",
        help ? stdout : stderr);
    return help ? 0 : 1;
  }
  std::vector<drives::Drive> list = drives::List();
  if (asJson) {
    std::fputs("[", stdout);
    for (size_t i = 0; i < list.size(); ++i) {
      const drives::Drive& d = list[i];
      std::printf(
          "%s\n  {\"name\": %s, \"path\": %s, \"total\": %llu, \"free\": %llu, \"label\": %s, "
          "\"type\": %s, \"uuid\": %s}",
          i ? "," : "", jsonString(d.Name).c_str(), jsonString(d.Path).c_str(),
          static_cast<unsigned long long>(d.Total), static_cast<unsigned long long>(d.Free),
          jsonString(d.Label).c_str(), jsonString(d.Type).c_str(), jsonString(d.UUID).c_str());
    }
    std::fputs(list.empty() ? "]\n" : "\n]\n", stdout);
    return 0;
  }
  std::printf("%-20s  %-8s  %12s  %12s  %-36s  %s\n", "NAME", "TYPE", "TOTAL", "FREE", "UUID",
              "PATH");
  for (const drives::Drive& d : list) {
    // Capacities beyond the signed range cannot occur on real volumes; clamp rather than wrap.
    auto shown = [](uint64_t v) {
      return base::humanBytes(static_cast<int64_t>(v > INT64_MAX ? INT64_MAX : v));
    };
    std::printf("%-20s  %-8s  %12s  %12s  %-36s  %s\n", d.Name.c_str(),
                drives::TypeName(d.Type).c_str(), shown(d.Total).c_str(), shown(d.Free).c_str(),
                d.UUID.empty() ? "-" : d.UUID.c_str(), d.Path.c_str());
  }
  return 0;
}

}  // namespace kelvo::cli
