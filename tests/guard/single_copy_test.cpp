// Copies of the one-copy guard, each in a process of its own as the program runs it: started
// at the same moment, round after round, or one held at a chosen step.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forms/qt/single_copy.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using forms::qt::SingleCopy;

// What a copy reports, one letter each.
constexpr char kFirst = 'F';       // it runs the game
constexpr char kAnswered = 'A';    // it asked the running copy, which raised its windows
constexpr char kUnanswered = 'U';  // it ended without an answer

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

void put(int fd, char letter) { [[maybe_unused]] const ssize_t n = ::write(fd, &letter, 1); }

// Reads one letter, waiting up to `ms`; 0 on a timeout or the end of the pipe.
char take(int fd, int ms) {
  pollfd readable{fd, POLLIN, 0};
  char letter = 0;
  if (::poll(&readable, 1, ms) == 1 && ::read(fd, &letter, 1) == 1) return letter;
  return 0;
}

// The pipes one group of copies shares with the test.
struct Lines {
  Pipe ready;   // each copy says it is ready to start
  Pipe start;   // its end starts them all
  Pipe report;  // each copy's letter
  Pipe done;    // its end ends the running copy
};

// Starts a copy of the guard for `record` in a child process, with `runtime` as its runtime
// folder. It gets ready, waits for the start, takes the guard and reports: the first copy
// then serves until the done line ends, a later one asks it to raise.
pid_t start_copy(Lines& lines, const std::string& record, const fs::path& runtime,
                 SingleCopy::Seams seams = {}) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  lines.ready.close_read();
  lines.start.close_write();
  lines.report.close_read();
  lines.done.close_write();
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "guard_tests";
  char* argv[] = {name, nullptr};
  // Ends as the program does, running no destructor.
  QApplication application(argc, argv);
  put(lines.ready.write, 'R');
  take(lines.start.read, 60'000);
  SingleCopy guard(record, std::move(seams));
  if (guard.first()) {
    put(lines.report.write, kFirst);
    QSocketNotifier end(lines.done.read, QSocketNotifier::Read);
    QObject::connect(&end, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
    QApplication::exec();
  } else {
    put(lines.report.write, guard.ask_running_copy_to_raise() ? kAnswered : kUnanswered);
  }
  ::_exit(0);
}

// Waits for the children, killing any left after a few seconds.
void reap(std::vector<pid_t>& pids) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (const pid_t pid : pids) {
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "a copy did not end";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      ::usleep(5'000);
    }
  }
  pids.clear();
}

// What one group of copies reported: how many ran, asked with an answer, asked without one.
struct Outcome {
  int first = 0;
  int answered = 0;
  int unanswered = 0;
  int silent = 0;  // reported nothing within the time
};

Outcome read_outcome(Lines& lines, int copies) {
  Outcome outcome;
  for (int i = 0; i < copies; ++i) {
    switch (take(lines.report.read, 20'000)) {
      case kFirst: ++outcome.first; break;
      case kAnswered: ++outcome.answered; break;
      case kUnanswered: ++outcome.unanswered; break;
      default: ++outcome.silent;
    }
  }
  return outcome;
}

fs::path private_folder(const fs::path& path) {
  fs::create_directories(path);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
  return path;
}

// Where a group of copies finds its record and its runtime folders.
struct Place {
  const char* name;
  int copies;
  bool record_made;      // the record exists before they start
  bool folder_readonly;  // its folder takes no new file: the record is rewritten in place
  int runtime_folders;   // copy i gets runtime folder i % runtime_folders
};
void PrintTo(const Place& place, std::ostream* out) { *out << place.name; }

class StartedAtOnceTest : public ::testing::TestWithParam<Place> {};

TEST_P(StartedAtOnceTest, ExactlyOneRunsAndEveryOtherReachesIt) {
  const Place& place = GetParam();
  test::TempFolder scratch;
  const fs::path game = scratch.path() / "game";
  fs::create_directory(game);
  const std::string record = (game / "nabelo.ini").string();
  if (place.record_made) std::ofstream(record) << "[DATA]\nMAKE=10\n";
  std::unique_ptr<test::ReadOnlyFolder> read_only;
  if (place.folder_readonly) {
    read_only = std::make_unique<test::ReadOnlyFolder>(game);
    if (!read_only->ok() || ::access(game.c_str(), W_OK) == 0)
      GTEST_SKIP() << "cannot make a folder read-only here";
  }
  std::vector<fs::path> runtimes;
  for (int i = 0; i < place.runtime_folders; ++i)
    runtimes.push_back(private_folder(scratch.path() / ("runtime" + std::to_string(i))));

  constexpr int kRounds = 40;
  std::map<std::string, int> rounds;  // by what came of them
  for (int round = 0; round < kRounds; ++round) {
    Lines lines;
    std::vector<pid_t> pids;
    for (int i = 0; i < place.copies; ++i)
      pids.push_back(start_copy(lines, record, runtimes[static_cast<size_t>(i % place.runtime_folders)]));
    for (int i = 0; i < place.copies; ++i) ASSERT_EQ(take(lines.ready.read, 20'000), 'R');
    lines.start.close_write();
    const Outcome outcome = read_outcome(lines, place.copies);
    lines.done.close_write();
    reap(pids);
    const std::string what = std::to_string(outcome.first) + " ran, " + std::to_string(outcome.answered) +
                             " answered, " + std::to_string(outcome.unanswered) + " unanswered, " +
                             std::to_string(outcome.silent) + " silent";
    ++rounds[what];
  }
  const std::string wanted =
      "1 ran, " + std::to_string(place.copies - 1) + " answered, 0 unanswered, 0 silent";
  EXPECT_EQ(rounds, (std::map<std::string, int>{{wanted, kRounds}}));
}

INSTANTIATE_TEST_SUITE_P(Places, StartedAtOnceTest,
                         ::testing::Values(Place{"TwoOnANewRecord", 2, false, false, 1},
                                           Place{"ThreeOnANewRecord", 3, false, false, 1},
                                           Place{"TwoOnARecord", 2, true, false, 1},
                                           Place{"ThreeOnARecord", 3, true, false, 1},
                                           Place{"ThreeWithTwoRuntimeFolders", 3, true, false, 2},
                                           Place{"TwoInPlaceWithTheirOwnRuntimeFolders", 2, true, true, 2},
                                           Place{"ThreeInPlaceWithTwoRuntimeFolders", 3, true, true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// One copy held between taking its locks and listening: a later one that finds nobody
// listening yet keeps waiting while the lock is held.
class HeldCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(record_) << "[DATA]\nMAKE=10\n";
    runtime_ = private_folder(scratch_.path() / "runtime");
  }
  // Starts the first copy, which stops once it holds its locks until `release` ends, and
  // waits until it holds them.
  void start_held_copy() {
    SingleCopy::Seams seams;
    seams.locked = [this] {
      put(locked_.write, 'L');
      take(release_.read, 60'000);
    };
    pids_.push_back(start_copy(first_, record_, runtime_, std::move(seams)));
    ASSERT_EQ(take(first_.ready.read, 20'000), 'R');
    first_.start.close_write();
    ASSERT_EQ(take(locked_.read, 20'000), 'L');
  }
  void TearDown() override {
    first_.done.close_write();
    if (later_) later_->done.close_write();
    release_.close_write();
    reap(pids_);
  }
  test::TempFolder scratch_;
  const std::string record_ = scratch_.file("nabelo.ini");
  fs::path runtime_;
  Lines first_;
  std::unique_ptr<Lines> later_;  // made after the first copy starts, which must not hold its ends
  Pipe locked_;
  Pipe release_;
  std::vector<pid_t> pids_;
};

TEST_F(HeldCopyTest, ALaterCopyThatFindsNobodyListeningWaitsForTheListener) {
  start_held_copy();
  // The later copy lets the first go on once it has found nobody listening.
  SingleCopy::Seams seams;
  int misses = 0;
  seams.unanswered = [&] {
    if (++misses == 1) put(release_.write, 'G');
  };
  later_ = std::make_unique<Lines>();
  pids_.push_back(start_copy(*later_, record_, runtime_, std::move(seams)));
  ASSERT_EQ(take(later_->ready.read, 20'000), 'R');
  later_->start.close_write();
  EXPECT_EQ(take(first_.report.read, 20'000), kFirst);
  EXPECT_EQ(take(later_->report.read, 20'000), kAnswered);
}

TEST_F(HeldCopyTest, ALaterCopyRunsWhenTheHolderEndsBeforeListening) {
  start_held_copy();
  SingleCopy::Seams seams;
  int misses = 0;
  const pid_t held = pids_.front();
  seams.unanswered = [&] {
    if (++misses == 1) ::kill(held, SIGKILL);
  };
  later_ = std::make_unique<Lines>();
  pids_.push_back(start_copy(*later_, record_, runtime_, std::move(seams)));
  ASSERT_EQ(take(later_->ready.read, 20'000), 'R');
  later_->start.close_write();
  EXPECT_EQ(take(later_->report.read, 20'000), kFirst);
}

}  // namespace
