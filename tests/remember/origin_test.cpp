/*
 * Checks when the source folder that a backup names as its origin counts as known: it is either
 * the remembered backup's source or was confirmed for that same destination. SetDestination and
 * ConfirmOrigin fill the settings first, then OriginKnown is asked about pairs of destination and
 * origin against different lists of drives. A drive is recognised by its UUID, so a known origin
 * follows it to another mount folder but doesn't pass to a different drive mounted in the old
 * place.
 */
#include "remember/origin.h"

#include <gtest/gtest.h>

#include "remember/remember.h"
#include "support/tempdir.h"

namespace kelvo::remember {
namespace {

using drives::Drive;
using test::TempDir;

// The name is the same for every drive, so only UUID and path can tell them apart.
Drive drive(const std::string& path, const std::string& uuid) {
  Drive d;
  d.Name = "Backup";
  d.Path = path;
  d.UUID = uuid;
  return d;
}

TEST(OriginTest, AnOriginIsKnownWhereRememberedOrConfirmedForThatVeryBackup) {
  TempDir mounts;
  const std::string first = mounts.dir("media/u/Backup"), second = mounts.dir("run/Backup1");
  const std::vector<Drive> plugged{drive(first, "1234-ABCD")};
  const std::vector<Drive> movedMount{drive(second, "1234-ABCD")};
  const std::vector<Drive> otherDrive{drive(first, "9999-0000")};
  config::Config cfg;
  cfg.LastSrc = "/home/u";
  SetDestination(cfg, first + "/kelvo", plugged);
  ConfirmOrigin(cfg, first + "/other", "/srv/data", plugged);
  ConfirmOrigin(cfg, "/srv/plain/", "/data", plugged);
  ConfirmOrigin(cfg, "/srv/plain", "/data/", plugged);  // the same once more
  // Of the three confirmations two differ only in slashes at the end, so they are kept as one.
  EXPECT_EQ(cfg.ConfirmedOrigins.size(), 2u);
  // Paths are compared whole: /srv/plain2 gains nothing from /srv/plain, and the relative home/u
  // is not /home/u.
  struct Case {
    std::string dst, origin;
    const std::vector<Drive>* drives;
    bool known;
  } cases[] = {
      {first + "/kelvo", "/home/u", &plugged, true},  // the remembered backup's source
      {first + "/kelvo/", "/home/u/", &plugged, true},
      {second + "/kelvo", "/home/u", &movedMount, true},
      {first + "/kelvo", "/etc", &plugged, false},
      {first + "/kelvo", "home/u", &plugged, false},
      {first + "/kelvo", "", &plugged, false},
      {first + "/kelvo", "/home/u", &otherDrive, false},  // another drive mounted there
      {first + "/other", "/home/u", &plugged, false},     // another backup on the drive
      {first + "/other", "/srv/data", &plugged, true},    // confirmed
      {second + "/other", "/srv/data", &movedMount, true},
      {first + "/other", "/srv/data", &otherDrive, false},
      {first + "/kelvo", "/srv/data", &plugged, false},  // confirmed for another backup
      {"/srv/plain", "/data", &plugged, true},
      {"/srv/plain2", "/data", &plugged, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OriginKnown(cfg, c.dst, c.origin, *c.drives), c.known) << c.dst << " ← " << c.origin;
  }
}

}  // namespace
}  // namespace kelvo::remember
