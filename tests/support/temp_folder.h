#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace test {

class TempFolder {
 public:
  TempFolder() {
#ifdef _WIN32
    std::mt19937 pick(std::random_device{}());
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const auto folder = std::filesystem::temp_directory_path() / ("nabelo-test-" + std::to_string(pick()));
      if (std::filesystem::create_directory(folder)) path_ = folder;
    }
    if (path_.empty()) throw std::runtime_error("no fresh folder");
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "nabelo-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Sets or clears the immutable attribute of a file or folder; false where the file system
// or the user's rights do not allow it.
inline bool set_immutable_flag(const std::filesystem::path& path, bool on) {
#ifdef _WIN32
  (void)path;
  (void)on;
  return false;
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
#endif
}

// Makes a folder read-only for as long as it lives, even for root: an immutable folder
// where the file system supports it, else one without write permission. ok() tells
// whether writing there really fails.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::filesystem::path& folder) : folder_(folder) {
    immutable_ = set_immutable(true);
    if (!immutable_)
      std::filesystem::permissions(folder_, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::remove);
    const auto probe = folder_ / ".probe";
    ok_ = !std::ofstream(probe);
    std::error_code ignored;
    if (!ok_) std::filesystem::remove(probe, ignored);
  }
  ~ReadOnlyFolder() {
    if (immutable_) set_immutable(false);
    std::error_code ignored;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool ok() const { return ok_; }

 private:
  bool set_immutable(bool on) const { return set_immutable_flag(folder_, on); }

  std::filesystem::path folder_;
  bool immutable_ = false;
  bool ok_ = false;
};

// Makes a file unwritable for as long as it lives, even for root: immutable where the file
// system supports it, else without write permission. ok() tells whether opening it for
// writing really fails.
class UnwritableFile {
 public:
  explicit UnwritableFile(const std::filesystem::path& file) : file_(file) {
    std::filesystem::permissions(file_, std::filesystem::perms::all & ~write_bits(),
                                 std::filesystem::perm_options::replace);
    immutable_ = set_immutable(true);
    ok_ = !std::ofstream(file_, std::ios::in | std::ios::out);
  }
  ~UnwritableFile() {
    if (immutable_) set_immutable(false);
  }
  UnwritableFile(const UnwritableFile&) = delete;
  UnwritableFile& operator=(const UnwritableFile&) = delete;
  bool ok() const { return ok_; }

 private:
  static std::filesystem::perms write_bits() {
    using std::filesystem::perms;
    return perms::owner_write | perms::group_write | perms::others_write | perms::owner_exec |
           perms::group_exec | perms::others_exec;
  }
  bool set_immutable(bool on) const { return set_immutable_flag(file_, on); }

  std::filesystem::path file_;
  bool immutable_ = false;
  bool ok_ = false;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// What a file that had no line break of its own holds, given with LF endings: the
// platform's endings, CRLF on Windows.
inline std::string in_new_file(std::string text) {
#ifdef _WIN32
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, 1, '\r');
#endif
  return text;
}

}  // namespace test
