// The window program told to end other than by its operator's close: SIGTERM
// (a desktop's logout or shutdown), SIGHUP (its terminal closed) and Ctrl+C,
// sent for real to this process, whose main watches them as the program's
// does, at several moments of a run and with real boxes open, in both
// modes. Each is a stop as the operator's "Durdur": the data is what that
// stop leaves, no box waits for anyone (what it says goes to standard error,
// the state line last), and the window closes well within the program's own
// deadline. Where the window's thread cannot come back (a call nobody can
// cancel), the program ends at once with what it knows (death tests).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "../server/scenario.h"
#include "app/frmaktarim.h"
#include "app/messageboxes.h"
#include "app/session_end.h"
#include "app/translation.h"
#include "db/platform.h"
#include "eczlib/eczlib.h"
#include "silent_server.h"
#include "support.h"

namespace {

using support::Conn;
using support::TempDir;
using Clock = std::chrono::steady_clock;

// The program's own deadline (app::WatchSessionEnd): the window must have
// closed by itself before it.
constexpr auto kDeadline = std::chrono::seconds(5);

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// What is written to standard error meanwhile, at its file descriptor.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int fd = open(path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StderrCapture() { Restore(); }
  std::string Take() {
    Restore();
    std::ifstream in(path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path() const { return dir_.folder() + "stderr.txt"; }
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  TempDir dir_;
  int saved_ = -1;
};

QMessageBox* OpenBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

// The window of one case, as the program's main has it.
struct Program {
  Program() {
    eczlib::SetApplicationTitle("Aktarim");
    window = std::make_unique<TFrmAktarim>();
    app::SetSessionWindow(window.get());
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  ~Program() {
    app::SetSessionWindow(nullptr);
    window.reset();
    app::ForgetSessionEnd();
  }
  template <class T>
  T* Find(const char* name) {
    T* w = window->findChild<T*>(name);
    if (!w) ADD_FAILURE() << "no element " << name;
    return w;
  }
  void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
  // The folder chosen with the browse button, then "Database Aç".
  void Open(const TempDir& dir) {
    window->SetFolderDialog(
        [folder = QString::fromStdString(dir.str())](QWidget*, const QString&) { return std::optional(folder); });
    QTest::mouseClick(Find<QToolButton>("LMDBrowseButton"), Qt::LeftButton);
    Click("Button4");
  }
  std::unique_ptr<TFrmAktarim> window;
};

// The moments a signal comes at.
enum class Moment {
  kIdle,            // nothing open yet
  kBoxBeforeRun,    // "Database Aç"'s refusal box open
  kPreparation,     // the walks of a slow source before the purge
  kStage,           // the indications' insert, which a trigger of the pharmacy's holds for ever
  kFailedWriteBox,  // a failed write's box open
  kStopQuestion,    // the operator closed the window; the question is open
  kCompletionBox,   // "İşlem Tamam" open
};

// What the target holds afterwards.
enum class Data {
  kAsBefore,    // every table as it was, the keys included
  kPartial,     // the purge and the first stage committed, no indication nor diagnosis
  kComplete,    // the complete run
};

const char* const kStopped = "Uyarı: Aktarım durduruldu.\n";

TEST(SessionEnd, ASignalStopsTheRunAsDurdurAndTheWindowCloses) {
  using transfer::RunMode;
  const RunMode kRows = RunMode::kPerRowCommit, kOne = RunMode::kSingleTransaction;
  const std::string kNothingChanged = texts::kStateNothingChanged, kRolledBack = texts::kStateRolledBack,
                    kIncomplete = texts::kStateIncomplete;
  struct Case {
    const char* name;
    Moment moment;
    RunMode mode;
    int signal;
    int status;           // EndStatus
    std::string ending;   // the end of standard error
    Data data;
  } cases[] = {
      {"before the target opens", Moment::kIdle, kRows, SIGTERM, 0, "", Data::kAsBefore},
      {"a box before the target opens", Moment::kBoxBeforeRun, kRows, SIGHUP, 0,
       "Hata: Program Klasöründe EczConfig.ini Dosyası Bulunamadı, İşlem Yapılamaz\n", Data::kAsBefore},
      {"the preparation, row by row", Moment::kPreparation, kRows, SIGTERM, 2, kStopped + kNothingChanged + "\n",
       Data::kAsBefore},
      {"the preparation, one transaction", Moment::kPreparation, kOne, SIGHUP, 2, kStopped + kNothingChanged + "\n",
       Data::kAsBefore},
      {"a stage, row by row", Moment::kStage, kRows, SIGTERM, 2, kStopped + kIncomplete + "\n", Data::kPartial},
      {"a stage, one transaction", Moment::kStage, kOne, SIGTERM, 2, kStopped + kRolledBack + "\n",
       Data::kAsBefore},
      {"a failed write's box, row by row", Moment::kFailedWriteBox, kRows, SIGHUP, 2,
       kStopped + kIncomplete + "\n", Data::kPartial},
      {"a failed write's box, one transaction", Moment::kFailedWriteBox, kOne, SIGTERM, 2,
       kStopped + kRolledBack + "\n", Data::kAsBefore},
      {"Ctrl+C at the stop question, row by row", Moment::kStopQuestion, kRows, SIGINT, 130,
       kStopped + kIncomplete + "\n", Data::kPartial},
      {"the stop question, one transaction", Moment::kStopQuestion, kOne, SIGTERM, 2, kStopped + kRolledBack + "\n",
       Data::kAsBefore},
      {"the completion box, row by row", Moment::kCompletionBox, kRows, SIGTERM, 0, "Uyarı: İşlem Tamam\n",
       Data::kComplete},
      {"the completion box, one transaction", Moment::kCompletionBox, kOne, SIGHUP, 0, "Uyarı: İşlem Tamam\n",
       Data::kComplete},
  };
  const scenario::Template& pharmacy = scenario::Template::Get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    pharmacy.CopyTo(dir);
    const std::string target = dir.folder() + texts::kTargetFileName;
    const std::string source = dir.folder() + texts::kSourceFileName;
    if (c.moment == Moment::kPreparation) support::SlowSourceWalk(source, 200);
    if (c.moment == Moment::kStage)
      Conn(target).Exec("CREATE TRIGGER SONSUZ FOR ENDIKASYON BEFORE INSERT AS DECLARE I INTEGER = 0; "
                        "BEGIN WHILE (1 = 1) DO I = I + 1; END");
    // Item 50's warning is refused.
    if (c.moment == Moment::kFailedWriteBox)
      Conn(target).Exec("ALTER TABLE URUNUYARI ADD CONSTRAINT NO_50 CHECK (SKOD <> 50)");
    const scenario::Snapshot before = [&] {
      Conn t(target);
      return scenario::Tables(t);
    }();

    Program program;
    TFrmAktarim& window = *program.window;
    window.engine().SetRunMode(c.mode);
    window.engine().SetSourcePath(source);
    StderrCapture err;
    Clock::time_point signalled{};
    std::atomic<bool> sent{false};
    auto send = [&] {
      if (sent.exchange(true)) return;
      signalled = Clock::now();
      kill(getpid(), c.signal);
    };
    // Later, from another thread: the window's thread is in a database call then.
    std::thread later;
    auto send_later = [&](int ms) {
      if (later.joinable()) return;
      later = std::thread([&, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        send();
      });
    };
    bool closed_by_operator = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QMessageBox* box = OpenBox();
      const QString text = box ? box->text() : QString();
      switch (c.moment) {
        case Moment::kBoxBeforeRun:
          if (box) send();
          break;
        case Moment::kStage:
          if (program.Find<QProgressBar>("ProgressBar")->text().contains(QString::fromUtf8("Aşama 3/4"))) send_later(300);
          break;
        case Moment::kFailedWriteBox:
          if (text.startsWith(QString::fromUtf8(texts::kWarningFailed))) send();
          break;
        case Moment::kStopQuestion:
          if (!closed_by_operator && program.Find<QLabel>("LblPrg")->text().startsWith(QString::fromUtf8("Stok :  "))) {
            closed_by_operator = true;
            // Not inside this timer's call: the question's own event loop
            // would then never see the timer again.
            QMetaObject::invokeMethod(&window, [&] { window.close(); }, Qt::QueuedConnection);
          }
          if (text.startsWith(QString::fromUtf8("Aktarım sürüyor. Durdurulsun mu?"))) send();
          break;
        case Moment::kCompletionBox:
          if (text == QString::fromUtf8(texts::kRunFinishedBox)) send();
          break;
        default:
          break;
      }
    });
    // At every pass of the event loop: the first row of a stage is seen
    // before its write.
    watch.start(0);

    switch (c.moment) {
      case Moment::kIdle:
        send();
        break;
      case Moment::kBoxBeforeRun: {
        TempDir empty;
        program.Open(empty);
        break;
      }
      default:
        program.Open(dir);
        ASSERT_TRUE(window.engine().target().Connected());
        if (c.moment == Moment::kPreparation) send_later(600);
        program.Click("Button1");
        break;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 20000));
    const auto closed = Clock::now();
    watch.stop();
    if (later.joinable()) later.join();
    const auto took = closed - signalled;
    const std::string text = err.Take();

    ASSERT_TRUE(sent) << text;
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.engine().running());
    EXPECT_LT(took, kDeadline);
    EXPECT_EQ(window.EndStatus(), c.status);
    if (c.ending.empty())
      EXPECT_EQ(text.find("Uyarı:"), std::string::npos) << text;
    else
      EXPECT_TRUE(EndsWith(text, c.ending)) << text;
    // The engine's own signal handling took nothing for a lost connection.
    for (const char* never : {"shutdown", "koptu", "cancel"}) EXPECT_EQ(text.find(never), std::string::npos) << text;

    Conn t(target);
    switch (c.data) {
      case Data::kAsBefore:
        EXPECT_TRUE(scenario::SameContent(scenario::Tables(t), before));
        break;
      case Data::kPartial: {
        // The row under way alone was undone: the stages before it stay,
        // the purge too.
        const scenario::Snapshot now = scenario::Content(t), done = scenario::AfterStages(1);
        EXPECT_EQ(now.at("STOK"), done.at("STOK"));
        EXPECT_TRUE(scenario::IsSubset(now.at("URUNUYARI"), pharmacy.expected().at("URUNUYARI")));
        EXPECT_TRUE(now.at("ENDIKASYON").empty());
        EXPECT_TRUE(now.at("URUNTESHIS").empty());
        break;
      }
      case Data::kComplete:
        EXPECT_TRUE(scenario::SameContent(scenario::Content(t), pharmacy.expected()));
        break;
    }
  }
}

// The real program, idle, told to end: it ends at once, and not killed by
// the signal (the status of a program that ended by itself).
TEST(SessionEnd, TheProgramEndsByItselfAtASignal) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    // As a desktop starts it: no signal blocked (this test process blocks them).
    program.setChildProcessModifier([] {
      sigset_t none;
      sigemptyset(&none);
      pthread_sigmask(SIG_SETMASK, &none, nullptr);
    });
    program.start(QString::fromStdString(platform::ExecutableFolder() + "Aktarim"), {});
    ASSERT_TRUE(program.waitForStarted(20000)) << program.errorString().toStdString();
    // Until it watches for the signal (it blocks it then), and shows its window.
    const std::string status_file = "/proc/" + std::to_string(program.processId()) + "/status";
    auto watching = [&] {
      std::ifstream in(status_file);
      for (std::string line; std::getline(in, line);)
        if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
      return 0ull;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return watching() != 0; }, 20000));
    QTest::qWait(1000);
    kill(static_cast<pid_t>(program.processId()), signal);
    const auto signalled = Clock::now();
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_LT(Clock::now() - signalled, kDeadline);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  }
}

// Where the window's thread cannot come back, the program ends by itself at
// its deadline (here 1.5 s): a connection to a server that never answers
// (nothing was under way: status 0), and the closing commit of one
// transaction that the server takes seconds over (its outcome unknown: the
// line says so, status 2). A second signal ends it at once.
TEST(SessionEndDeathTest, WhereTheWindowCannotComeBackTheProgramEndsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("AKTARIM_TEST_SESSION_DEADLINE_MS", "1500", 1);
  const auto signal_after = [](int ms, int times) {
    std::thread([ms, times] {
      for (int i = 0; i < times; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        kill(getpid(), SIGTERM);
      }
    }).detach();
  };
  const auto connect_to_silent_server = [&](int sends) {
    support::SilentServer server;
    TempDir dir;
    scenario::WriteConfig(dir.folder(), "/eczane/", server.name());
    Program program;
    signal_after(500, sends);
    program.Open(dir);
    std::exit(99);  // never: the connection does not answer
  };
  EXPECT_EXIT(connect_to_silent_server(1), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(connect_to_silent_server(2), ::testing::ExitedWithCode(0), "");

  const auto slow_commit = [&](int sends) {
    TempDir dir;
    scenario::Template::Get().CopyTo(dir);
    support::SlowClosingCommit(dir.folder() + texts::kTargetFileName);
    Program program;
    program.window->engine().SetRunMode(transfer::RunMode::kSingleTransaction);
    program.window->engine().SetSourcePath(dir.folder() + texts::kSourceFileName);
    program.Open(dir);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (program.Find<QProgressBar>("ProgressBar")->text().contains(QString::fromUtf8("kaydediliyor"))) {
        watch.stop();
        signal_after(300, sends);
      }
    });
    watch.start(0);
    program.Click("Button1");
    std::exit(99);  // never: the commit takes three seconds
  };
  const std::string unknown = "Uyarı: Aktarım durduruldu.\nAktarım tamamlanmadı: kaydetmenin sonucu alınamadı; "
                              "veritabanının durumu bilinmiyor.\n$";
  EXPECT_EXIT(slow_commit(1), ::testing::ExitedWithCode(2), unknown);
  EXPECT_EXIT(slow_commit(2), ::testing::ExitedWithCode(2), unknown);
  unsetenv("AKTARIM_TEST_SESSION_DEADLINE_MS");
}

}  // namespace

int main(int argc, char** argv) {
  // As the program's main: first, before Qt's threads and the client's. The
  // deadline is long here, so that a slow machine does not end a test
  // process; the death tests set theirs.
  const char* deadline = std::getenv("AKTARIM_TEST_SESSION_DEADLINE_MS");
  if (deadline)
    app::WatchSessionEnd(std::chrono::milliseconds(std::atoi(deadline)));
  else
    app::WatchSessionEnd(std::chrono::seconds(60), [] {
      // The window did not end by itself: a failure, never a pass.
      std::fprintf(stderr, "\nThe window did not end within a minute of the signal.\n");
      std::_Exit(3);
    });
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  app::InstallQtTranslation(application);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
