#include "win32/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <dirent.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "win32/profile_text.h"
#include "win32/temporary_names.h"

namespace win32::profile_file {
namespace {

constexpr const char* kNotRegular = "not a regular file";

constexpr int kOpenFlags = O_CLOEXEC | O_NONBLOCK;  // O_NONBLOCK: no wait on a FIFO swapped in
int sync_file(int fd) { return ::fsync(fd); }

// A file descriptor, closed when it goes.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int descriptor) : fd(descriptor) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Failure reason(int error) { return {std::strerror(error), error}; }

// Reads at most kMaxBytes; more tells whether the file holds more. Returns 0 or errno.
int read_bounded(int fd, size_t size_hint, std::string& bytes, bool& more) {
  // Room for what the file said it holds and for the read that finds its end: one buffer,
  // never copied unless the file grows meanwhile.
  constexpr size_t kLimit = kMaxBytes + 1;
  bytes.resize(std::min(size_hint + (size_t{1} << 16), kLimit));
  size_t used = 0;
  while (used < kLimit) {
    if (used == bytes.size()) bytes.resize(std::min(bytes.size() * 2, kLimit));
    const auto count = ::read(fd, bytes.data() + used,
                              static_cast<unsigned>(std::min<size_t>(bytes.size() - used, 1 << 30)));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    if (count == 0) break;
    used += static_cast<size_t>(count);
  }
  more = used > kMaxBytes;
  bytes.resize(std::min(used, kMaxBytes));
  return 0;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto count =
        ::write(fd, bytes.data(), static_cast<unsigned>(std::min<size_t>(bytes.size(), 1 << 30)));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    bytes.remove_prefix(static_cast<size_t>(count));
  }
  return 0;
}

}  // namespace

std::optional<std::string> read(const char* path, Failure* unreadable) {
  struct stat info {};
  if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto cannot = [unreadable](int error) -> std::optional<std::string> {
    // A file that went meanwhile is simply not there.
    if (unreadable != nullptr && error != ENOENT) *unreadable = reason(error);
    return std::nullopt;
  };
  // As for writes, the mode decides, also for root: the user has kept the file from being read.
  if ((info.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) == 0) return cannot(EACCES);
  const Fd file(::open(path, O_RDONLY | kOpenFlags));
  if (file.fd < 0) return cannot(errno);
  if (::fstat(file.fd, &info) != 0) return cannot(errno);
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  std::string bytes;
  bool more = false;
  if (const int error = read_bounded(file.fd, static_cast<size_t>(info.st_size), bytes, more); error != 0)
    return cannot(error);
  return bytes;
}

namespace {

// Where a write lands: the file, its folder (ending in '/') and its name in the folder.
struct Place {
  std::string file;
  std::string folder;
  std::string name;

  explicit Place(std::string path) : file(std::move(path)) {
    const size_t slash = file.rfind('/');
    folder = slash == std::string::npos ? "./" : file.substr(0, slash + 1);
    name = slash == std::string::npos ? file : file.substr(slash + 1);
  }
};

// The file a write to path lands on: path itself, or the end of the chain of links there
// when the user owns every link of it; info is its lstat, exists false when it is missing.
Failure resolve(const char* path, std::string& file, struct stat& info, bool& exists) {
  file = path;
  for (int hops = 0;; ++hops) {
    if (::lstat(file.c_str(), &info) != 0) {
      exists = false;
      return errno == ENOENT ? Failure() : reason(errno);
    }
    exists = true;
    if (!S_ISLNK(info.st_mode)) return {};
    if (hops == 40) return reason(ELOOP);
    // Someone else's link in a shared folder must not send the write onto another file.
    if (info.st_uid != ::geteuid()) return {"a link owned by another user is not followed", EPERM};
    std::string link(static_cast<size_t>(std::max<off_t>(info.st_size, 255)) + 1, '\0');
    const auto length = ::readlink(file.c_str(), link.data(), link.size());
    if (length < 0) return reason(errno);
    link.resize(static_cast<size_t>(length));
    file = link.starts_with('/') ? link : Place(file).folder + link;
  }
}

// Removes the temporary files that writes killed on the way left in the folder. A write
// under way holds a lock on its own.
void remove_leftovers(const Place& place) {
  DIR* folder = ::opendir(place.folder.c_str());
  if (folder == nullptr) return;
  const int dir = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    if (!is_temporary_name(entry->d_name, place.name)) continue;
    struct stat info {};
    if (::fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    const Fd leftover(::openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | kOpenFlags));
    if (leftover.fd >= 0 && ::flock(leftover.fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(dir, entry->d_name, 0);
  }
  ::closedir(folder);
}

// The old file's owner where the process may set it, and its mode.
int keep_owner_and_mode(int fd, const struct stat* old) {
  if (old == nullptr) return 0;
  if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
    if (::fchown(fd, old->st_uid, old->st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0) {
      // Not ours to give away: the new file stays the user's own.
    }
  }
  return ::fchmod(fd, old->st_mode & 07777) == 0 ? 0 : errno;
}

// The new file before it replaces the old one: unnamed while it is written where the file
// system allows it, so that a crash leaves nothing behind.
struct Temporary {
  Fd file;
  std::string name;  // empty while it has none
  ~Temporary() {
    if (!name.empty()) ::unlink(name.c_str());
  }
};

int create_named(const Place& place, Temporary& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = random_name(place.folder + place.name);
    temporary.file.fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (temporary.file.fd >= 0) {
      temporary.name = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int give_name(const Place& place, Temporary& temporary) {
  const std::string self = "/proc/self/fd/" + std::to_string(temporary.file.fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = random_name(place.folder + place.name);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        ::linkat(temporary.file.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
      temporary.name = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Writes bytes to a new synced file in the folder of place. Returns 0 or errno.
int write_temporary(const Place& place, std::string_view bytes, const struct stat* old,
                    Temporary& temporary) {
  // The kernel applies the umask to 0666, as for any newly created file.
  temporary.file.fd = ::open(place.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  const bool unnamed = temporary.file.fd >= 0;
  if (!unnamed) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    if (const int error = create_named(place, temporary); error != 0) return error;
  }
  if (::flock(temporary.file.fd, LOCK_EX) != 0) return errno;
  int error = write_all(temporary.file.fd, bytes);
  if (error == 0) error = keep_owner_and_mode(temporary.file.fd, old);
  if (error == 0 && sync_file(temporary.file.fd) != 0) error = errno;
  if (error == 0 && unnamed) error = give_name(place, temporary);
  return error;
}

int write_at(int fd, std::string_view bytes, size_t offset) {
  while (!bytes.empty()) {
    const auto count =
        ::pwrite(fd, bytes.data(), std::min<size_t>(bytes.size(), 1 << 30), static_cast<off_t>(offset));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    bytes.remove_prefix(static_cast<size_t>(count));
    offset += static_cast<size_t>(count);
  }
  return 0;
}

// For a folder that takes no new file: rewrites the file from its first changed byte on
// and syncs it; on a failure it puts the old bytes back.
Failure rewrite_in_place(int fd, std::string_view old_bytes, std::string_view edited) {
  const std::string bytes = profile_text::same_length(old_bytes, edited);
  const size_t same = static_cast<size_t>(std::ranges::mismatch(old_bytes, bytes).in1 - old_bytes.begin());
  int error = write_at(fd, std::string_view(bytes).substr(same), same);
  if (error == 0 && sync_file(fd) != 0) error = errno;
  if (error == 0) return {};
  // A write cut short may have grown the file by part of the new bytes.
  if (write_at(fd, old_bytes.substr(same), same) == 0 &&
      ::ftruncate(fd, static_cast<off_t>(old_bytes.size())) == 0)
    sync_file(fd);
  return reason(error);
}

void sync_folder(const Place& place) {
  const Fd folder(::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd >= 0) sync_file(folder.fd);
}

}  // namespace

Failure rewrite(const char* path, const Edit& edit) {
  std::string target;
  struct stat info {};
  bool exists = false;
  if (Failure why = resolve(path, target, info, exists); why.failed()) return why;
  Fd file;
  std::string old_bytes;
  if (exists) {
    if (S_ISDIR(info.st_mode)) return reason(EISDIR);
    if (!S_ISREG(info.st_mode)) return {kNotRegular, kNotRegularFile};
    // A file the user may not write is not written: read-only (by its mode, which root
    // would pass over), immutable or on a read-only file system.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return reason(EACCES);
    file.fd = ::open(target.c_str(), O_RDWR | O_NOFOLLOW | kOpenFlags);
    if (file.fd < 0) return reason(errno);
    if (::fstat(file.fd, &info) != 0) return reason(errno);
    if (!S_ISREG(info.st_mode)) return {kNotRegular, kNotRegularFile};
    bool more = false;
    if (const int error = read_bounded(file.fd, static_cast<size_t>(info.st_size), old_bytes, more);
        error != 0)
      return reason(error);
    if (more) return reason(EFBIG);  // its end could not be kept
  }
  const std::optional<std::string> bytes = edit(old_bytes);
  if (!bytes) return {};

  const Place place(target);
  remove_leftovers(place);
  Temporary temporary;
  int error = write_temporary(place, *bytes, exists ? &info : nullptr, temporary);
  if (error == 0 && ::rename(temporary.name.c_str(), place.file.c_str()) != 0) error = errno;
  if (error == 0) {
    temporary.name.clear();
    sync_folder(place);
    return {};
  }
  if (exists && (error == EACCES || error == EPERM)) return rewrite_in_place(file.fd, old_bytes, *bytes);
  return reason(error);
}

void remove_leftovers_of(const char* path) { remove_leftovers(Place(path)); }

}  // namespace win32::profile_file
