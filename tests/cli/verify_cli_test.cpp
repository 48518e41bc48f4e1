// kelvo-cli verify as a user runs it: the faults reproduced as they happen to a drive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/cli_support.h"

namespace kelvo::test {
namespace {

using json = nlohmann::json;

// Writes `bytes` at `at` within the file `p` and puts its time back.
void damage(const std::string& p, off_t at, const std::string& bytes) {
  // The times are read before the write and put back after it, and the file is opened without
  // O_TRUNC, so the damage shows in neither size nor time as long as the bytes fall within the
  // file.
  struct stat st {};
  ::stat(p.c_str(), &st);
  int fd = ::open(p.c_str(), O_WRONLY);
  // A failed open is caught here as well, since pwrite on -1 fails. The ASSERT ends this function
  // alone, not the calling test.
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

TEST_F(CliTest, VerifyNamesDamageThatKeepsSizeAndTimeAndRepairsItFromTheSource) {
  TempDir src, dst;
  src.file("photos/a.jpg", std::string(200'000, 'a'));
  src.file("notes/b.txt", std::string(100'000, 'b'));
  src.file("c.txt", "c");
  const std::string out = dst / "backup";
  ASSERT_EQ(runCli({"mirror", "--no-default-excludes", src.path(), out}, env).status, 0);

  CliRun sound = runCli({"verify", out}, env);
  EXPECT_EQ(sound.status, 0) << sound.err;
  EXPECT_EQ(sound.out, "全部 3 个文件完好\n");

  damage(out + "/photos/a.jpg", 100'000, "X");
  struct stat st {};
  ::stat((out + "/notes/b.txt").c_str(), &st);
  ::truncate((out + "/notes/b.txt").c_str(), 50'000);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, (out + "/notes/b.txt").c_str(), times, 0);
  // The mirror sees neither: same size and time, or its time put back.
  CliRun mirror = runCli({"mirror", "--no-default-excludes", "--json", src.path(), out}, env);
  EXPECT_EQ(json::parse(mirror.out)["copied"], 1);  // the cut one, by its size

  // The mirror has just mended b.txt, so it is damaged anew, this time with its size kept.
  // Together with a.jpg, which the mirror passed over, that makes the 2 damaged files below.
  damage(out + "/notes/b.txt", 10, "Y");
  CliRun found = runCli({"verify", "--json", out}, env);
  EXPECT_EQ(found.status, 2) << found.err;
  json r = json::parse(found.out);
  EXPECT_EQ(r["checked"], 3);
  EXPECT_EQ(r["damaged"], 2);
  EXPECT_EQ(r["missing"], 0);
  EXPECT_EQ(r["repaired"], 0);
  EXPECT_EQ(r["lost"], 0);
  ASSERT_EQ(r["findings"].size(), 2u);
  EXPECT_EQ(r["findings"][0]["path"], "notes/b.txt");
  EXPECT_EQ(r["findings"][1]["path"], "photos/a.jpg");
  EXPECT_EQ(r["findings"][1]["fault"], "damaged");

  CliRun text = runCli({"verify", out}, env);
  EXPECT_EQ(text.status, 2);
  EXPECT_NE(text.out.find("已损坏：photos/a.jpg\n"), std::string::npos) << text.out;

  CliRun repaired = runCli({"verify", "--repair", src.path(), "--json", out}, env);
  EXPECT_EQ(repaired.status, 2);  // damage was found, though it is mended
  EXPECT_EQ(json::parse(repaired.out)["repaired"], 2);
  EXPECT_EQ(readFile(out + "/photos/a.jpg"), readFile(src / "photos/a.jpg"));
  EXPECT_EQ(readFile(out + "/notes/b.txt"), readFile(src / "notes/b.txt"));
  // Status 0 shows that the repaired files also agree with the backup's own record again, which
  // comparing them with the source does not.
  EXPECT_EQ(runCli({"verify", out}, env).status, 0);
}

TEST_F(CliTest, AVerifyOfTheRememberedBackupIsItsLastVerifyAndOneOfAnotherFolderIsNot) {
  TempDir src, dst;
  src.file("a.txt", std::string(10'000, 'a'));
  src.file("b.txt", "b");
  ASSERT_EQ(runCli({"backup", "--remember", src.path(), dst / "kept"}, env).status, 0);
  // Given no folders, this backup relies on those remembered by the call before it.
  ASSERT_EQ(runCli({"backup"}, env).status, 0);
  ASSERT_EQ(runCli({"mirror", "--no-default-excludes", src.path(), dst / "other"}, env).status, 0);
  // Reads the settings file afresh on each call, since the commands run in processes of their own
  // and leave their result there. A time of 0 stands for no verify yet.
  auto lastVerify = [&] {
    json cfg = json::parse(readFile(settingsFile()));
    return std::pair{cfg["last_verify_time"].get<int64_t>(),
                     cfg["last_verify_problems"].get<int64_t>()};
  };
  ASSERT_EQ(lastVerify().first, 0);

  damage(dst / "other/a.txt", 5, "X");
  EXPECT_EQ(runCli({"verify", dst / "other"}, env).status, 2);
  EXPECT_EQ(lastVerify().first, 0) << "another folder is no verify of the remembered backup";

  // Named by a relative path and with a trailing slash, it is still the remembered one.
  CliOptions inDst{env, dst.path()};
  CliRun sound = runCli({"verify", "kept/"}, inDst);
  EXPECT_EQ(sound.status, 0) << sound.err;
  auto [when, problems] = lastVerify();
  EXPECT_GT(when, 0);
  EXPECT_EQ(problems, 0);
  CliRun status = runCli({"backup", "--status"}, env);
  EXPECT_NE(status.out.find("上次校验：刚刚（完好）"), std::string::npos) << status.out;
  json statusJson = json::parse(runCli({"backup", "--status", "--json"}, env).out);
  EXPECT_EQ(statusJson["last_verify"]["time"], when);
  EXPECT_EQ(statusJson["last_verify"]["problems"], 0);

  // One damaged file and one missing file: each counts as a problem, which gives the 2 below.
  damage(dst / "kept/a.txt", 5, "X");
  ::unlink((dst / "kept/b.txt").c_str());
  EXPECT_EQ(runCli({"verify", dst / "kept"}, env).status, 2);
  EXPECT_EQ(lastVerify().second, 2);
  // Mended from the source, nothing is left wrong.
  EXPECT_EQ(runCli({"verify", "--repair", src.path(), dst / "kept"}, env).status, 2);
  // The exit status of 2 tells what was found, the stored number what is left after the repair: 2
  // found, 2 mended, 0 left.
  EXPECT_EQ(lastVerify().second, 0);
}

// Status 1 is a refusal, apart from the 2 that stands for damage found. The folder holds a file,
// so the refusal comes from the missing record and not from an empty folder.
TEST_F(CliTest, VerifyRefusesAFolderWithoutABackupRecord) {
  TempDir plain;
  plain.file("x", "x");
  CliRun r = runCli({"verify", plain.path()}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("没有 Kelvo 的备份记录"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kelvo::test
