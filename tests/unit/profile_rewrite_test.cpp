// How a record write reaches the disk: a kill at any system call of it leaves the old
// record or the new one, in place and replaced; a write that fails part way leaves the old
// bytes; the new file is synced before it takes the old one's name; nothing is left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "syscall_trace.h"
#include "temp_folder.h"
#include "win32/profile.h"
#include "win32/profile_file.h"

namespace {

namespace fs = std::filesystem;
using win32::BOOL;
using win32::FALSE;
using win32::TRUE;
using win32::WritePrivateProfileStringA;

const std::string kOld = "; kept\n[DATA]\nKATCHI=12\nMAKE=33\nAIKO=0\n[OTHER]\nx=1\n";

std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool opens_unnamed(const test::Syscall& call) {
  return call.number == SYS_openat && (call.args[2] & O_TMPFILE) == O_TMPFILE;
}

// The ways a write reaches the disk: replacing the file, from an unnamed temporary or a
// named one (where the file system has no unnamed ones), or in place.
struct Way {
  const char* name;
  bool in_place;    // the folder takes no new file
  bool no_unnamed;  // opening an unnamed temporary fails as on a file system without them
};
constexpr Way kWays[] = {
    {"replaced through an unnamed temporary", false, false},
    {"replaced through a named temporary", false, true},
    {"in place", true, false},
};

// An edit of MAKE and the file it makes, by the way it was written.
struct Edit {
  const char* value;
  std::string replaced;
  std::string in_place;
};
const Edit kEdits[] = {
    {"3", "; kept\n[DATA]\nKATCHI=12\nMAKE=3\nAIKO=0\n[OTHER]\nx=1\n",
     "; kept\n[DATA]\nKATCHI=12\nMAKE=3 \nAIKO=0\n[OTHER]\nx=1\n"},
    {"3333", "; kept\n[DATA]\nKATCHI=12\nMAKE=3333\nAIKO=0\n[OTHER]\nx=1\n",
     "; kept\n[DATA]\nKATCHI=12\nMAKE=3333\nAIKO=0\n[OTHER]\nx=1\n"},
};

class ProfileRewrite : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::kCanTrace) GTEST_SKIP() << "system calls are traced on x86-64 Linux only";
  }
  std::string path() const { return folder_.file("nabelo.ini"); }
  // The folder made to take no new file for a way in place; null when it cannot be here.
  std::optional<std::unique_ptr<test::ReadOnlyFolder>> arrange(const Way& way) {
    test::write_file(path(), kOld);
    if (!way.in_place) return std::unique_ptr<test::ReadOnlyFolder>();
    auto read_only = std::make_unique<test::ReadOnlyFolder>(folder_.path());
    if (!read_only->ok()) return std::nullopt;
    return read_only;
  }
  // One write of MAKE in a traced child; decide may also kill it.
  test::Traced traced_write(const Way& way, const char* value,
                            const std::function<bool(size_t index)>& kill_at) {
    const std::string file = path();
    return test::trace(
        [&] { WritePrivateProfileStringA("DATA", "MAKE", value, file.c_str()); },
        [&](const test::Syscall& call, size_t index) {
          if (way.no_unnamed && opens_unnamed(call)) return test::Decision{test::Decision::kFail, EOPNOTSUPP};
          return test::Decision{kill_at(index) ? test::Decision::kKill : test::Decision::kGoOn};
        });
  }

  test::TempFolder folder_;
};

TEST_F(ProfileRewrite, AKillAtAnySystemCallOfAWriteLeavesTheOldRecordOrTheNew) {
  for (const Way& way : kWays) {
    for (const Edit& edit : kEdits) {
      SCOPED_TRACE(std::string(way.name) + ", MAKE=" + edit.value);
      const std::string& written = way.in_place ? edit.in_place : edit.replaced;
      int kills = 0;
      for (size_t at = 0;; ++at) {
        SCOPED_TRACE("killed at system call " + std::to_string(at));
        auto read_only = arrange(way);
        if (!read_only) GTEST_SKIP() << "no folder that takes no new file here";
        const test::Traced traced = traced_write(way, edit.value, [&](size_t index) { return index == at; });
        ASSERT_TRUE(traced.sound) << "the traced write did not run";
        const std::string bytes = test::read_file(path());
        EXPECT_TRUE(bytes == kOld || bytes == written) << "torn:\n" << bytes;
        if (!traced.killed) {
          EXPECT_EQ(bytes, written);
          break;
        }
        ++kills;
        // Whatever the kill left, the next write takes away.
        EXPECT_EQ(WritePrivateProfileStringA("DATA", "MAKE", edit.value, path().c_str()), TRUE);
        EXPECT_EQ(test::read_file(path()), written);
        EXPECT_EQ(entries_of(folder_.path()), std::vector<std::string>{"nabelo.ini"});
      }
      EXPECT_GT(kills, 3) << "too few system calls seen to trust the trace";
    }
  }
}

TEST_F(ProfileRewrite, TheNewBytesAreSyncedBeforeTheyTakeTheRecordsName) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    auto read_only = arrange(way);
    if (!read_only) continue;
    const test::Traced traced = traced_write(way, "3", [](size_t) { return false; });
    ASSERT_TRUE(traced.sound);
    const std::vector<test::Syscall>& calls = traced.calls;
    // The descriptor written: the temporary, or the record itself in place.
    std::optional<int64_t> fd;
    for (const test::Syscall& call : calls) {
      const bool opens_new =
          call.number == SYS_openat && ((call.args[2] & O_TMPFILE) == O_TMPFILE ||
                                        (call.args[2] & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL));
      const bool opens_record = call.number == SYS_openat && (call.args[2] & O_ACCMODE) == O_RDWR;
      if (call.result >= 0 && (way.in_place ? opens_record : opens_new)) fd = call.result;
    }
    ASSERT_TRUE(fd.has_value()) << "no file opened for the new bytes";
    const auto on_fd = [&](const test::Syscall& call, std::initializer_list<long> numbers) {
      return std::find(numbers.begin(), numbers.end(), call.number) != numbers.end() &&
             static_cast<int64_t>(call.args[0]) == *fd;
    };
    std::optional<size_t> last_write, last_sync, name_taken;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (on_fd(calls[i], {SYS_write, SYS_pwrite64, SYS_writev, SYS_pwritev})) last_write = i;
      if (on_fd(calls[i], {SYS_fsync, SYS_fdatasync})) last_sync = i;
      if (calls[i].number == SYS_rename || calls[i].number == SYS_renameat ||
          calls[i].number == SYS_renameat2)
        name_taken = i;
    }
    ASSERT_TRUE(last_write.has_value());
    ASSERT_TRUE(last_sync.has_value()) << "never synced";
    EXPECT_GT(*last_sync, *last_write) << "synced before its last write";
    if (way.in_place) {
      EXPECT_FALSE(name_taken.has_value());
    } else {
      ASSERT_TRUE(name_taken.has_value()) << "never renamed";
      EXPECT_LT(*last_sync, *name_taken) << "renamed before it was synced";
    }
  }
}

// The file-size limit stops root too: a write in place that grows the file fails part way.
TEST_F(ProfileRewrite, AWriteInPlaceCutShortPutsTheOldBytesBack) {
  const std::string old = "[DATA]\nKATCHI=1\nMAKE=2\n" + std::string(3000, ';') + "\nAIKO=3\n";
  test::write_file(path(), old);
  const test::ReadOnlyFolder read_only(folder_.path());
  if (!read_only.ok()) GTEST_SKIP() << "no folder that takes no new file here";
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{old.size() + 1000, old.size() + 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const BOOL stored =
        WritePrivateProfileStringA("DATA", "KATCHI", std::string(4000, '7').c_str(), path().c_str());
    std::_Exit(stored == FALSE ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not fail";
  EXPECT_EQ(test::read_file(path()), old);
  EXPECT_EQ(entries_of(folder_.path()), std::vector<std::string>{"nabelo.ini"});
}

// Root passes over a folder's sticky bit, so the write is made as an ordinary user.
TEST_F(ProfileRewrite, ARenameRefusedInASharedFolderLeavesNoTemporaryAndWritesInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to arrange another user's file";
  constexpr uid_t kOtherUser = 65534;
  const fs::path shared = folder_.path() / "shared";
  fs::create_directory(shared);
  fs::permissions(folder_.path(), static_cast<fs::perms>(0755));
  fs::permissions(shared, static_cast<fs::perms>(01777));
  const std::string file = (shared / "nabelo.ini").string();
  for (const Way& way : {kWays[0], kWays[1]}) {
    SCOPED_TRACE(way.name);
    test::write_file(file, kOld);
    fs::permissions(file, static_cast<fs::perms>(0666));  // root's file, open to everyone
    struct stat before {};
    ::stat(file.c_str(), &before);
    const test::Traced traced = test::trace(
        [&] {
          if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) std::_Exit(3);
          if (WritePrivateProfileStringA("DATA", "MAKE", "3", file.c_str()) != TRUE) std::_Exit(4);
        },
        [&](const test::Syscall& call, size_t) {
          if (way.no_unnamed && opens_unnamed(call)) return test::Decision{test::Decision::kFail, EOPNOTSUPP};
          return test::Decision{};
        });
    EXPECT_TRUE(traced.sound) << "the write as another user failed";
    const bool renamed_refused =
        std::any_of(traced.calls.begin(), traced.calls.end(), [](const test::Syscall& c) {
          return (c.number == SYS_rename || c.number == SYS_renameat || c.number == SYS_renameat2) &&
                 c.result == -EPERM;
        });
    EXPECT_TRUE(renamed_refused) << "the rename was not tried and refused";
    struct stat after {};
    ::stat(file.c_str(), &after);
    EXPECT_EQ(test::read_file(file), kEdits[0].in_place);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(entries_of(shared), std::vector<std::string>{"nabelo.ini"});
  }
}

}  // namespace
