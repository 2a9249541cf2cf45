#include "forms/qt/single_copy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "forms/activation.h"
#include "forms/qt/desktop_paths.h"
#include "forms/qt/x11.h"

namespace forms::qt {
namespace {

// A folder no one but the user may enter: its own, reached by no link, shut to group and
// others.
bool private_folder(const std::string& path) {
  struct stat info {};
  if (path.empty() || path[0] != '/' || ::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// folder made for the user alone where it is missing, or shut where it is the user's own;
// true when it is private then.
bool make_private_folder(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return false;
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
    ::mkdir(folder.substr(0, slash).c_str(), 0700);  // the parents, as a new home would lack them
  ::mkdir(folder.c_str(), 0700);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
      (info.st_mode & 077) != 0)
    ::chmod(folder.c_str(), 0700);
  return private_folder(folder);
}

// Where the lock named after the record's path lives; empty when the user has no such folder.
std::string rendezvous_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && private_folder(runtime))
    return runtime;
  for (const std::string& folder : {user_cache_folder(), user_settings_folder()})
    if (make_private_folder(folder)) return folder;
  return {};
}

// The path with every link and every "." and ".." resolved as far as it exists; what is
// not made yet is kept as written.
std::string resolved(std::string path) {
  if (path.empty()) return path;
  if (path[0] != '/') {
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) return path;
    path = std::string(here) + "/" + path;
  }
  std::string rest;
  for (;;) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string found = real;
      std::free(real);
      return (found == "/" ? "" : found) + rest;
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/") return path + rest;
    rest = path.substr(slash) + rest;
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

std::string base_name(const std::string& folder, const std::string& key) {
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha256).toHex().left(16);
  return folder + "/nabelo-" + digest.toStdString();
}

// The lock file beside the record, where its folder takes files: it stays, as removing a
// lock file while another copy may be opening it would give two copies two locks.
std::string beside_lock(const std::string& profile_path) {
  const size_t slash = profile_path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : profile_path.substr(0, slash == 0 ? 1 : slash);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return {};
  return (slash == 0 ? "" : folder) + "/." + profile_path.substr(slash + 1) + ".lock";
}

struct LockFile {
  std::string path;
  bool made_here;  // a lock file of ours, made where it is missing; else the record itself
};

// The locks for the record, in the order every copy takes them.
std::vector<LockFile> lock_files(const std::string& profile_path) {
  std::vector<LockFile> files;
  if (const std::string folder = rendezvous_folder(); !folder.empty())
    files.push_back({base_name(folder, resolved(profile_path)) + ".lock", true});
  else
    std::fprintf(stderr, "nabelo: no folder of the user's own for the locks\n");
  if (const std::string beside = beside_lock(profile_path); !beside.empty()) files.push_back({beside, true});
  files.push_back({profile_path, false});
  return files;
}

enum class Lock { kTaken, kElsewhere, kNone };

// Opens and locks the file: kTaken with *fd set; kElsewhere while another process holds
// it, with *fd left open to watch it; kNone when there is nothing to trust (it cannot be
// opened, or it belongs to another user, who could hold it to keep every copy out). A
// record not made yet is no lock, and nothing to say.
Lock lock_file(const LockFile& file, bool say, int* fd) {
  *fd = file.made_here
            ? ::open(file.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600)
            : ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (*fd < 0) {
    if (say && file.made_here)  // a record that cannot be read is the reader's to say
      std::fprintf(stderr, "nabelo: cannot open %s (%s); other copies are not kept out by it\n",
                   file.path.c_str(), std::strerror(errno));
    return Lock::kNone;
  }
  struct stat info {};
  if (::fstat(*fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    // A record that is no plain file is the reader's to refuse.
    if (say && (file.made_here || (S_ISREG(info.st_mode) && info.st_uid != ::geteuid())))
      std::fprintf(
          stderr,
          "nabelo: %s belongs to another user and is not trusted; other copies are not kept out by it\n",
          file.path.c_str());
    ::close(*fd);
    *fd = -1;
    return Lock::kNone;
  }
  if (::flock(*fd, LOCK_EX | LOCK_NB) == 0) return Lock::kTaken;
  if (errno == EWOULDBLOCK) return Lock::kElsewhere;
  ::close(*fd);
  *fd = -1;
  return Lock::kNone;
}

// What the later start asked for: its request, which it writes as soon as it is connected.
std::optional<Activation> read_request(int client) {
  std::string request;
  QElapsedTimer waited;
  waited.start();
  char buffer[256];
  while (request.size() <= kMaxActivationRequest && !request.ends_with("\n\n")) {
    pollfd ready{client, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(std::max<qint64>(0, 500 - waited.elapsed()))) <= 0) break;
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  return decode_activation(request);
}

// The socket where the holder of the lock open at lock_fd listens: a name outside the
// file system, made from the lock's file, that every copy finds from the lock alone
// whatever runtime folder it was given and that goes with the process.
socklen_t meeting_address(int lock_fd, sockaddr_un* address) {
  struct stat info {};
  if (::fstat(lock_fd, &info) != 0) return 0;
  char name[96];
  const int length = std::snprintf(
      name, sizeof name, "nabelo-%lu-%llx-%llx", static_cast<unsigned long>(::geteuid()),
      static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino));
  *address = {};
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path + 1, name, static_cast<size_t>(length));  // sun_path[0] stays 0
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(length));
}

int stream_socket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// Whether the other end of a connected socket runs as this user: anyone may take a name
// outside the file system.
bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

constexpr int kAskForMs = 5000;

enum class Reached { kListening, kFree, kTimedOut };

// Waits for the holder of the lock open at lock_fd to listen, as long as it holds the lock:
// it may have just taken it. kFree once nobody holds it (its holder gave it back or ended).
Reached reach_holder(int lock_fd, const QElapsedTimer& waited, const std::function<void()>& unanswered,
                     int* connection) {
  sockaddr_un address;
  const socklen_t length = meeting_address(lock_fd, &address);
  for (;;) {
    if (length > 0) {
      *connection = stream_socket();
      if (*connection >= 0 &&
          ::connect(*connection, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
          same_user(*connection))
        return Reached::kListening;
      if (*connection >= 0) ::close(*connection);
      *connection = -1;
    }
    if (unanswered) unanswered();
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) return Reached::kFree;
    if (waited.elapsed() > kAskForMs) return Reached::kTimedOut;
    ::usleep(20'000);
  }
}

// What the running copy answers once its windows are raised.
constexpr char kAnswer[] = "raised\n";

}  // namespace

SingleCopy::SingleCopy(const std::string& profile_path, Seams seams) : seams_(std::move(seams)) {
  const std::vector<LockFile> files = lock_files(profile_path);
  QElapsedTimer waited;
  waited.start();
  for (bool say = true;; say = false) {
    std::vector<int> taken;
    bool guarded = false;
    int held = -1;  // the first lock found held elsewhere
    for (const LockFile& file : files) {
      int fd = -1;
      const Lock lock = lock_file(file, say, &fd);
      guarded |= lock != Lock::kNone;
      if (lock == Lock::kTaken) taken.push_back(fd);
      if (lock == Lock::kElsewhere) {
        held = fd;
        break;
      }
    }
    if (held < 0) {
      if (!guarded) std::fprintf(stderr, "nabelo: other copies for the same record are not kept out\n");
      for (const int fd : taken) rendezvous_.push_back(Rendezvous{fd, -1, nullptr});
      if (seams_.locked) seams_.locked();
      for (Rendezvous& rendezvous : rendezvous_) listen(rendezvous);
      return;
    }
    // Two copies each holding a lock the other wants would both wait for a listener that
    // never comes: give everything back to the holder.
    for (const int fd : taken) ::close(fd);
    taken_elsewhere_ = true;
    const Reached reached = reach_holder(held, waited, seams_.unanswered, &running_copy_);
    ::close(held);
    if (reached != Reached::kFree) return;
    taken_elsewhere_ = false;  // its holder went: try again
  }
}

SingleCopy::~SingleCopy() {
  release();
  for (Rendezvous& rendezvous : rendezvous_)
    if (rendezvous.lock_fd >= 0) ::close(rendezvous.lock_fd);
  if (running_copy_ >= 0) ::close(running_copy_);
}

void SingleCopy::release() {
  // The locks stay until the process ends; a copy started meanwhile waits for them.
  for (Rendezvous& rendezvous : rendezvous_) {
    rendezvous.requests.reset();
    if (rendezvous.listen_fd >= 0) ::close(rendezvous.listen_fd);
    rendezvous.listen_fd = -1;
  }
}

void SingleCopy::listen(Rendezvous& rendezvous) {
  sockaddr_un address;
  const socklen_t length = meeting_address(rendezvous.lock_fd, &address);
  rendezvous.listen_fd = stream_socket();
  if (length == 0 || rendezvous.listen_fd < 0 ||
      ::bind(rendezvous.listen_fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(rendezvous.listen_fd, 16) != 0) {
    std::fprintf(stderr, "nabelo: cannot listen for other copies: %s\n", std::strerror(errno));
    if (rendezvous.listen_fd >= 0) ::close(rendezvous.listen_fd);
    rendezvous.listen_fd = -1;
    return;
  }
  const int fd = rendezvous.listen_fd;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  rendezvous.requests = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(rendezvous.requests.get(), &QSocketNotifier::activated, [this, fd] { serve(fd); });
}

void SingleCopy::serve(int listen_fd) {
  for (;;) {
    const int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    // The request follows the connection at once; a copy that ends first asks nothing.
    if (same_user(client))
      if (const std::optional<Activation> request = read_request(client)) {
        bring_to_front(*request);
        [[maybe_unused]] const ssize_t sent = ::send(client, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
      }
    ::close(client);
  }
}

bool SingleCopy::ask_running_copy_to_raise() {
  bool raised = false;
  const std::string request = encode_activation(this_start());
  if (running_copy_ >= 0 && ::send(running_copy_, request.data(), request.size(), MSG_NOSIGNAL) ==
                                static_cast<ssize_t>(request.size())) {
    // The answer comes once its windows are raised.
    char answer[sizeof kAnswer] = {};
    pollfd readable{running_copy_, POLLIN, 0};
    raised = ::poll(&readable, 1, kAskForMs) == 1 &&
             ::recv(running_copy_, answer, sizeof answer, 0) == sizeof kAnswer - 1 &&
             std::memcmp(answer, kAnswer, sizeof kAnswer - 1) == 0;
  }
  if (!raised) std::fprintf(stderr, "nabelo: the running copy did not answer\n");
  return raised;
}

}  // namespace forms::qt
