// A backup never writes or removes outside what the user named: mounts inside the destination
// are boundaries, a drive's own folders are never stale, and a restore goes only where it may.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>

#include "backup/history.h"
#include "backup/mirror_support.h"
#include "backup/restore.h"
#include "base/confined.h"
#include "support/bind_mount.h"
#include "support/drive_image.h"
#include "words/say.h"

namespace kelvo::backup {
namespace {

using test::BindMount;
using test::DriveImage;

// A macro because GTEST_SKIP returns from the function it stands in, which must be the test
// itself. The second check matters because a bind mount within one file system keeps its device
// number, so a layer that goes by the device cannot see it.
#define SKIP_WITHOUT(mount)                                            \
  if (!(mount).skipReason.empty()) GTEST_SKIP() << (mount).skipReason; \
  if (!base::seesBindMounts()) GTEST_SKIP() << "this layer tells mounts by their device"

// Keeps a folder outside the backup that tests mount into it; its report.txt shows afterwards
// whether anything reached through the mount.
class ConfinementTest : public MirrorTest {
 protected:
  TempDir outside;  // what a bind mount shows inside the backup
  void SetUp() override { outside.file("report.txt", "the user's own"); }

  // Fills in the fixture's source and destination only where the test named none, so a test can
  // also plan onto a mounted drive.
  std::shared_ptr<Plan> plan(Options o) {
    if (o.Src.empty()) o.Src = src.path();
    if (o.Dst.empty()) o.Dst = dst;
    return MakePlan(o).plan;
  }
};

TEST_F(ConfinementTest, AFolderThatIsAMountIsNeverWrittenThrough) {
  src.file("sub/report.txt", "from the source");
  src.file("top", "t");
  std::string sub = dstParent.dir("dst/sub");
  // From here dst/sub shows the outside folder, so copying sub/report.txt would overwrite the
  // user's own file of the same name.
  BindMount bind(outside.path(), sub);
  SKIP_WITHOUT(bind);
  // Both ways are tried, since keeping old versions is a second way to touch what stands at the
  // destination.
  for (bool history : {false, true}) {
    Options o;
    o.History = history;
    o.DeleteStale = true;
    MirrorResult r = run(o);
    // A mount costs the run one failed entry and not the whole run: top must still arrive.
    ASSERT_FALSE(r.err) << words::say(r.err);
    EXPECT_EQ(r.stats.Failed, 1);
    ASSERT_EQ(r.stats.Errors.size(), 1u);
    EXPECT_EQ(words::say(r.stats.Errors[0]), sub + " 是另一个挂载点，未写入");
    EXPECT_EQ(readFile(outside / "report.txt"), "the user's own");
    EXPECT_EQ(readFile(dst + "/top"), "t");
  }
}

TEST_F(ConfinementTest, AStaleFolderHoldingAMountStaysWhole) {
  src.file("a", "1");
  dstParent.file("dst/old/file", "stale");
  std::string inner = dstParent.dir("dst/old/sub");
  dstParent.file("dst/gone", "stale too");
  BindMount bind(outside.path(), inner);
  SKIP_WITHOUT(bind);
  for (bool history : {false, true}) {
    Options o;
    o.History = history;
    o.DeleteStale = true;
    std::shared_ptr<Plan> planned = plan(o);
    ASSERT_TRUE(planned);
    // The plan must leave "old" out already, before anything is carried out: its Removals are what
    // a run may delete.
    for (size_t i : planned->Removals) EXPECT_NE(planned->Steps[i].rel, "old");
    MirrorResult r = run(o);
    ASSERT_FALSE(r.err) << words::say(r.err);
    ASSERT_EQ(r.stats.Errors.size(), 1u);
    EXPECT_EQ(words::say(r.stats.Errors[0]), inner + " 是另一个挂载点，未删除");
    EXPECT_EQ(readFile(outside / "report.txt"), "the user's own");
    // The file beside the mount is stale as well, yet the folder is not emptied around the mount.
    // "gone", which holds no mount, shows that stale entries are otherwise removed.
    EXPECT_EQ(readFile(dst + "/old/file"), "stale");
    EXPECT_FALSE(exists(dst + "/gone"));
  }
}

TEST_F(ConfinementTest, AFolderHoldingAMountIsNotReplacedByAFile) {
  // The destination has a folder of this name, so the file could only take its place once the
  // folder, mount included, was removed.
  src.file("old", "now a file");
  std::string inner = dstParent.dir("dst/old/sub");
  BindMount bind(outside.path(), inner);
  SKIP_WITHOUT(bind);
  Options o;
  o.DeleteStale = true;
  MirrorResult r = run(o);
  // One error for the entry: the refused removal is not followed by a second one for the copy.
  ASSERT_EQ(r.stats.Errors.size(), 1u);
  EXPECT_EQ(words::say(r.stats.Errors[0]), inner + " 是另一个挂载点，未删除");
  EXPECT_EQ(readFile(outside / "report.txt"), "the user's own");
}

TEST_F(ConfinementTest, ADrivesOwnFoldersAtItsTopAreNeverStale) {
  // The destination has to be the top of a real mount here, because that is where these names
  // belong to the drive.
  DriveImage drive(DriveImage::Kind::Tmpfs, 8);
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  src.file("a", "1");
  for (const char* own :
       {"lost+found/x", ".Trash-1000/files/y", ".Trash/1000/z", "System Volume Information/w",
        "$RECYCLE.BIN/v", ".Spotlight-V100/u", ".fseventsd/t", ".Trashes/s", ".TemporaryItems/r"}) {
    std::string p = drive / own;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p) << "the drive's";
  }
  // The same name one level down is ordinary content and must not protect the folder around it.
  std::filesystem::create_directories(drive / "stale/lost+found");
  Options o;
  o.Dst = drive.path();
  o.DeleteStale = true;
  std::shared_ptr<Plan> planned = plan(o);
  ASSERT_TRUE(planned);
  ASSERT_EQ(planned->Removals.size(), 1u);  // "stale", with its own lost+found
  EXPECT_EQ(planned->Steps[planned->Removals[0]].rel, "stale");
  MirrorResult r = run(o);
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_EQ(r.stats.Failed, 0);
  // The single removal in the plan already covers the nine folders; these look at the disk for
  // three of them.
  EXPECT_TRUE(exists(drive / "lost+found/x"));
  EXPECT_TRUE(exists(drive / ".Trash-1000/files/y"));
  EXPECT_TRUE(exists(drive / "System Volume Information/w"));
  EXPECT_FALSE(exists(drive / "stale"));
}

class RestoreConfinementTest : public MirrorTest {
 protected:
  Options history() {
    Options o;
    o.History = true;
    return o;
  }
};

TEST_F(RestoreConfinementTest, InsideTheBackupIsToldByWhatItIsNotHowItIsSpelled) {
  src.file("docs/d", "doc");
  ASSERT_FALSE(run(history()).err);
  std::string link = dstParent.link("dlink", dst);
  // The backup and the target are each named directly or through the link, so comparing the paths
  // as text would miss that one lies in the other. In the last pair dlink/.. is the parent of dst,
  // which leads back to dst/r.
  for (const auto& [backup, to] : std::vector<std::pair<std::string, std::string>>{
           {dst, link + "/restored"},
           {link, dst + "/restored"},
           {dst, link + "/.kelvo-history/x"},
           {dst, dstParent / "dlink/../dst/r"},
       }) {
    RestoreResult r = Restore({backup, "", "docs", to}, {});
    ASSERT_TRUE(r.err) << to;
    EXPECT_EQ(words::say(r.err), "不能恢复到备份目录之中") << to;
  }
  // A bind mount shows the same folder under a second path with no link to resolve. Where it
  // cannot be made, only this part is left out.
  BindMount bind(dst, dstParent.dir("view"));
  if (bind.skipReason.empty()) {
    EXPECT_TRUE(Restore({dst, "", "docs", dstParent / "view/r"}, {}).err);
  }
  // A refusal has to come before any folder is made for the target.
  EXPECT_FALSE(exists(dst + "/restored"));
  EXPECT_FALSE(exists(dst + "/r"));
  EXPECT_FALSE(exists(dst + "/.kelvo-history/x"));
}

TEST_F(RestoreConfinementTest, AFolderHoldingAHistoryOfItsOwnIsOrdinaryData) {
  src.file("old-backup/.kelvo-history/2020-01-01_000000/notes.txt", "notes");
  src.file("old-backup/.kelvo-history/origin", "/elsewhere\n");
  ASSERT_FALSE(run(history()).err);
  // One version, the copy just made: the dated folder within the path is part of the entry's name,
  // not a run that holds another version.
  EXPECT_EQ(VersionsOfPath(dst, "old-backup/.kelvo-history/2020-01-01_000000/notes.txt").size(),
            1u);
  TempDir out;
  RestoreResult r = Restore({dst, "", "old-backup", out.path()}, {});
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_EQ(readFile(out / "old-backup/.kelvo-history/2020-01-01_000000/notes.txt"), "notes");
  EXPECT_EQ(readFile(out / "old-backup/.kelvo-history/origin"), "/elsewhere\n");
}

// The backup's record of where it came from, as a drive prepared elsewhere could hold it.
void recordedOrigin(const std::string& dst, const std::string& origin) {
  // Replaces the record a run left. Call it after a run with history, since ofstream makes the
  // file but not the folder around it.
  std::ofstream(dst + "/.kelvo-history/origin", std::ios::trunc) << origin << "\n";
}

TEST_F(RestoreConfinementTest, TheOriginalPlaceIsOnlyOneThisMachineKnowsForTheBackup) {
  src.file("docs/d", "doc");
  ASSERT_FALSE(run(history()).err);
  TempDir named;  // the folder the drive's record names instead of the source
  recordedOrigin(dst, named.path());
  struct Case {
    const char* what;
    std::string known;
  };
  // An empty target asks for the original place, and the last value is the origin the caller
  // knows. It counts only when it agrees with the record; neither is enough alone.
  const Case refused[] = {
      {"nothing known", ""},
      {"the remembered source, which the record does not name", src.path()},
      {"another folder", named / "sub"},
  };
  for (const Case& c : refused) {
    RestoreResult r = Restore({dst, "", "docs", "", "", c.known}, {});
    ASSERT_TRUE(r.err) << c.what;
    EXPECT_TRUE(base::isError(r.err, ErrOriginUnconfirmed)) << c.what << ": " << words::say(r.err);
    // The message names the recorded place, so the user can see what there is to confirm.
    EXPECT_NE(words::say(r.err).find(named.path()), std::string::npos) << words::say(r.err);
    EXPECT_FALSE(exists(named / "docs")) << c.what;
    EXPECT_FALSE(exists(named / "sub")) << c.what;
  }
  // Once the user confirmed the place the record names, it is where the entry goes.
  RestoreResult r = Restore({dst, "", "docs", "", "", named.path() + "/"}, {});
  // The known place was given with a trailing slash that the record lacks, and still counts as the
  // same folder.
  ASSERT_FALSE(r.err) << words::say(r.err);
  EXPECT_EQ(readFile(named / "docs/d"), "doc");
}

TEST_F(RestoreConfinementTest, TheWayToTheOriginalPlaceGoesThroughNoLink) {
  src.file("docs/d", "doc");
  ASSERT_FALSE(run(history()).err);
  TempDir top;
  top.dir("real/proj");
  top.link("via", top / "real");
  // A link in the middle of the way, a link with a missing folder behind it that would have to be
  // made, and a link as the last step.
  for (const std::string& origin : {top / "via/proj", top / "via/gone/proj", top / "via"}) {
    // Record and request agree, so only the link is left as a reason to refuse.
    recordedOrigin(dst, origin);
    RestoreResult r = Restore({dst, "", "docs", "", "", origin}, {});
    ASSERT_TRUE(r.err) << origin;
    EXPECT_NE(words::say(r.err).find("符号链接"), std::string::npos) << words::say(r.err);
    // Looked up on the real side of the link, where a restore that followed it would have written.
    EXPECT_FALSE(exists(top / "real/proj/docs")) << origin;
    EXPECT_FALSE(exists(top / "real/gone")) << origin;
    EXPECT_FALSE(exists(top / "real/docs")) << origin;
  }
  // Folders missing on the way are made, as real folders.
  recordedOrigin(dst, top / "new/proj");
  RestoreResult made = Restore({dst, "", "docs", "", "", top / "new/proj"}, {});
  ASSERT_FALSE(made.err) << words::say(made.err);
  EXPECT_EQ(readFile(top / "new/proj/docs/d"), "doc");
}

TEST_F(RestoreConfinementTest, TheOriginalPlaceOfADriveThatIsNotThereIsRefused) {
  std::string mnt = src.dir("mnt");
  DriveImage drive(DriveImage::Kind::Tmpfs, 8, "", mnt);
  if (!drive.skipReason.empty()) GTEST_SKIP() << drive.skipReason;
  if (!base::seesBindMounts()) GTEST_SKIP() << "this layer reads no mount table here";
  std::filesystem::create_directories(mnt + "/proj/src");
  std::ofstream(mnt + "/proj/src/a") << "a";
  Options o = history();
  // The source lies on the mounted drive, so its original place exists only while that drive is
  // there.
  o.Src = mnt + "/proj";
  ASSERT_FALSE(run(o).err);
  // mnt is now an empty folder of the disk beneath; a restore that just made the missing folders
  // would fill that disk instead of the drive.
  drive.unmount();
  RestoreResult r = Restore({dst, "", "src", "", "", mnt + "/proj"}, {});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(words::say(r.err), "原位置所在的磁盘未连接：" + mnt);
  EXPECT_FALSE(exists(mnt + "/proj"));
  // Another drive mounted there is not the one the backup came from either.
  DriveImage other(DriveImage::Kind::Tmpfs, 8, "", mnt);
  // An assertion and not a skip: the same kind of drive was mounted here a moment ago.
  ASSERT_TRUE(other.skipReason.empty());
  // Path and kind of drive match the first one, so it is not enough that something is mounted
  // there.
  EXPECT_TRUE(Restore({dst, "", "src", "", "", mnt + "/proj"}, {}).err);
  EXPECT_FALSE(exists(mnt + "/proj"));
}

}  // namespace
}  // namespace kelvo::backup
