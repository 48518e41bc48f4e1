// One Kelvo: later starts, real processes of their own, hand their arguments to the first and end
// before they have looked at anything (settings, drives, the display). The first is this test
// binary again, so that no Kelvo of a test reads the machine's drives.
#include "ui/app/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/tempdir.h"
#include "ui/ui_support.h"

namespace kelvo::ui {
namespace {

using test::waitFor;

const char* const kFolderVar = "KELVO_TEST_INSTANCE_FOLDER";

// The first Kelvo of the tests below: claims the instance in the folder it is given; as the first
// it writes down what it is handed until told to stop, else it writes down how its claim ended.
TEST(SingleInstanceChild, ClaimsAndHoldsUntilToldToStop) {
  QString folder = qEnvironmentVariable(kFolderVar);
  if (folder.isEmpty()) GTEST_SKIP() << "run by SingleInstanceTest as a Kelvo of its own";
  SingleInstance one(folder);
  QFile log(folder + "/log");
  ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Append));
  auto write = [&](const QString& line) {
    log.write((line + "\n").toUtf8());
    log.flush();
  };
  SingleInstance::Role role = one.claim({"--child"});
  if (role != SingleInstance::Role::First) {
    write(role == SingleInstance::Role::Handed ? "handed" : "unreachable");
    return;
  }
  write("first");
  ASSERT_TRUE(one.listen(qApp, [&](const QStringList& a) { write("[" + a.join(" ") + "]"); }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(folder + "/stop"); }, 20000));
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  test::TempDir runtime, home;

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path()));
    env.insert("HOME", QString::fromStdString(home.path()));
    env.remove("XDG_CONFIG_HOME");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
  }
  // The built `kelvo` with `arguments`.
  std::unique_ptr<QProcess> kelvo(const QStringList& arguments) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(environment());
    p->start(KELVO_APP, arguments);
    return p;
  }
  // This test binary as a Kelvo that claims the instance.
  std::unique_ptr<QProcess> child() {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = environment();
    env.insert(kFolderVar, QString::fromStdString(runtime.path()));
    p->setProcessEnvironment(env);
    p->start(QCoreApplication::applicationFilePath(),
             {"--gtest_filter=SingleInstanceChild.ClaimsAndHoldsUntilToldToStop"});
    return p;
  }
  bool listening() const {
    struct stat st {};
    return ::lstat((runtime / "kelvo.sock").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }
  QStringList log() const {
    return QString::fromStdString(test::readFile(runtime / "log")).split('\n', Qt::SkipEmptyParts);
  }
  static bool ended(QProcess& p) {
    return waitFor([&] { return p.state() == QProcess::NotRunning; });
  }
  void stop(QProcess& first) {
    runtime.file("stop");
    ASSERT_TRUE(ended(first));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardOutput().toStdString();
    std::remove((runtime / "stop").c_str());
  }
  // Starts `kelvo` with each of the argument lists in turn; each hands them over and ends.
  void handEach(const std::vector<QStringList>& lists) {
    for (const QStringList& arguments : lists) {
      auto second = kelvo(arguments);
      ASSERT_TRUE(ended(*second)) << arguments.join(" ");
      EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    }
  }
};

TEST_F(SingleInstanceTest, ALaterKelvoHandsItsArgumentsToTheFirstAndEnds) {
  auto first = child();
  ASSERT_TRUE(waitFor([&] { return listening(); }));
  handEach({{"--tray"}, {}});
  EXPECT_EQ(first->state(), QProcess::Running);
  // The first one answers the hand-over before it writes down what it was handed.
  waitFor([&] { return log().size() >= 3; });
  EXPECT_EQ(log(), (QStringList{"first", "[--tray]", "[]"}));
  // It touched nothing of the user's on its way: no settings, not even their folder.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(home / ".config")));
  stop(*first);

  // The lock went with the first: the next start is the first again.
  SingleInstance next(QString::fromStdString(runtime.path()));
  EXPECT_EQ(next.claim({}), SingleInstance::Role::First);
}

TEST_F(SingleInstanceTest, OfStartsAtTheSameMomentOneIsTheFirstAndTheOthersHandOver) {
  std::vector<std::unique_ptr<QProcess>> starts;
  for (int i = 0; i < 4; ++i) starts.push_back(child());
  ASSERT_TRUE(waitFor([&] { return log().size() >= 4 + 3; })) << log().join(" | ");
  QStringList lines = log();
  EXPECT_EQ(lines.count("first"), 1) << lines.join(" | ");
  EXPECT_EQ(lines.count("handed"), 3) << lines.join(" | ");
  EXPECT_EQ(lines.count("[--child]"), 3) << lines.join(" | ");
  auto running = [&] {
    return std::count_if(starts.begin(), starts.end(),
                         [](auto& p) { return p->state() != QProcess::NotRunning; });
  };
  ASSERT_TRUE(waitFor([&] { return running() == 1; }));
  for (auto& p : starts) {
    if (p->state() == QProcess::NotRunning) EXPECT_EQ(p->exitCode(), 0);
  }
  runtime.file("stop");
  for (auto& p : starts) ASSERT_TRUE(ended(*p));
}

TEST_F(SingleInstanceTest, TheSocketOfAKelvoThatCrashedIsTakenOver) {
  auto crashed = child();
  ASSERT_TRUE(waitFor([&] { return listening(); }));
  ::kill(static_cast<pid_t>(crashed->processId()), SIGKILL);
  ASSERT_TRUE(ended(*crashed));
  ASSERT_TRUE(listening());  // left behind

  auto first = child();
  ASSERT_TRUE(waitFor([&] { return log().count("first") == 2; })) << log().join(" | ");
  handEach({{}});
  EXPECT_EQ(log().last(), "[]");
  stop(*first);
}

TEST(SingleInstanceMessage, IsTakenOnlyWholeAndOnlyFromAKelvo) {
  const QStringList given{"--tray", "带空格 的 参数", ""};
  const QByteArray whole = SingleInstance::messageOf(given);
  QByteArray foreign = whole;
  foreign[0] = static_cast<char>(foreign[0] ^ 0x20);
  struct Case {
    const char* what;
    QByteArray received;
    SingleInstance::Message expected;
  };
  std::vector<Case> cases{
      {"nothing yet", {}, SingleInstance::Message::Partial},
      {"the whole message", whole, SingleInstance::Message::Whole},
      {"another program's first bytes", foreign, SingleInstance::Message::Foreign},
      {"more after the message", whole + "x", SingleInstance::Message::Foreign},
  };
  // However the message is cut up on its way, no piece of it is taken for the whole.
  for (qsizetype n = 1; n < whole.size(); ++n) {
    cases.push_back({"a piece", whole.first(n), SingleInstance::Message::Partial});
  }
  for (const Case& c : cases) {
    QStringList arguments;
    EXPECT_EQ(SingleInstance::readMessage(c.received, arguments), c.expected)
        << c.what << " of " << c.received.size() << " bytes";
    if (c.expected == SingleInstance::Message::Whole) EXPECT_EQ(arguments, given);
  }
}

// Connects to `path` as user `uid`, sends `message` and says what came back: 'k' taken, 'c' hung
// up on, 'w' left waiting, 'n' no connection. In a child, so that this process keeps its user.
char handOverAs(uid_t uid, const std::string& path, const QByteArray& message) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit('n');
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct timeval patience {};
    patience.tv_sec = 10;
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(s, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) ::_exit('n');
    (void)::send(s, message.constData(), static_cast<size_t>(message.size()), MSG_NOSIGNAL);
    char answer = 0;
    ssize_t n = ::recv(s, &answer, 1, 0);
    // Hung up on before it read what was sent, the connection is reset rather than closed.
    bool hungUp = n == 0 || (n < 0 && errno == ECONNRESET);
    ::_exit(n == 1 ? answer : hungUp ? 'c' : 'w');
  }
  int status = 0;
  // The listener answers on this thread's event loop.
  QTest::qWaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10000);
  return WIFEXITED(status) ? static_cast<char>(WEXITSTATUS(status)) : '?';
}

TEST_F(SingleInstanceTest, OnlyTheSameUserReachesTheRunningKelvo) {
  SingleInstance one(QString::fromStdString(runtime.path()));
  ASSERT_EQ(one.claim({}), SingleInstance::Role::First);
  QObject owner;
  QStringList handed;
  ASSERT_TRUE(one.listen(&owner, [&](const QStringList& a) { handed << a; }));
  struct stat st {};
  ASSERT_EQ(::lstat((runtime / "kelvo.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;

  if (::geteuid() != 0) GTEST_SKIP() << "another user's start needs root to stand in for it";
  const std::string path = runtime / "kelvo.sock";
  EXPECT_EQ(handOverAs(::geteuid(), path, SingleInstance::messageOf({"--own"})), 'k');
  // The modes kept aside, another user reaches the socket: the listener itself turns them away.
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  EXPECT_EQ(handOverAs(65534, path, SingleInstance::messageOf({"--other"})), 'c');
  EXPECT_EQ(handed, QStringList{"--own"});
}

}  // namespace
}  // namespace kelvo::ui
