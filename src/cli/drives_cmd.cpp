/*
 * Prints the mounted drives once, as a JSON array or as a table. The command's setup only binds
 * the --json flag and the help text; the drives are read when the returned runner is called.
 */
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/format.h"
#include "cli/command.h"
#include "cli/common.h"
#include "cli/json_out.h"
#include "drives/drives.h"

namespace kelvo::cli {

namespace {

void printJson(const std::vector<drives::Drive>& list) {
  std::fputs("[", stdout);
  for (size_t i = 0; i < list.size(); ++i) {
    const drives::Drive& d = list[i];
    // Sizes are printed as exact unsigned byte counts, without the clamp that the table needs for
    // humanBytes.
    std::printf("%s\n  {%s, %s, \"total\": %llu, \"free\": %llu, %s, \"type\": %s, \"uuid\": %s}",
                i ? "," : "", json::name("name", d.Name).c_str(), json::name("path", d.Path).c_str(),
                static_cast<unsigned long long>(d.Total), static_cast<unsigned long long>(d.Free),
                json::name("label", d.Label).c_str(), json::text(d.Type).c_str(),
                json::text(d.UUID).c_str());
  }
  std::fputs(list.empty() ? "]\n" : "\n]\n", stdout);
}

void printTable(const std::vector<drives::Drive>& list) {
  // The widths here and in the row format below must stay the same, or the columns drift apart.
  std::printf("%-20s  %-8s  %12s  %12s  %-36s  %s\n", "NAME", "TYPE", "TOTAL", "FREE", "UUID",
              "PATH");
  for (const drives::Drive& d : list) {
    // Capacities beyond the signed range cannot occur on real volumes; clamp rather than wrap.
    auto shown = [](uint64_t v) {
      return base::humanBytes(static_cast<int64_t>(v > INT64_MAX ? INT64_MAX : v));
    };
    // An empty UUID shows as "-" to keep its column visible; the JSON keeps the empty string.
    std::printf("%-20s  %-8s  %12s  %12s  %-36s  %s\n", d.Name.c_str(),
                drives::TypeName(d.Type).c_str(), shown(d.Total).c_str(), shown(d.Free).c_str(),
                d.UUID.empty() ? "-" : d.UUID.c_str(), d.Path.c_str());
  }
}

}  // namespace

Runner drivesCommand(CLI::App& sub) {
  // On the heap because the flag is written during parsing and read later by the runner, after
  // this function has returned. The runner's copy of the pointer keeps it alive.
  auto asJson = std::make_shared<bool>(false);
  addJsonFlag(sub, *asJson,
              "print an array of {\"name\", \"path\", \"total\", \"free\" (bytes), \"label\",\n"
              "\"type\", \"uuid\"} (\"\" where unknown)");
  sub.footer(
      "Lists the mounted drives that can take a backup (disks and network shares, not virtual\n"
      "file systems), by label, file system type and UUID, with capacity and free space.\n"
      "A name or path that is not valid UTF-8 also comes as its exact bytes in base64\n"
      "(\"name_bytes\", \"path_bytes\", \"label_bytes\").");
  return [asJson] {
    // Read here and not during setup, which runs for every command line, even one that names
    // another command.
    std::vector<drives::Drive> list = drives::List();
    *asJson ? printJson(list) : printTable(list);
    return kExitOk;
  };
}

}  // namespace kelvo::cli
