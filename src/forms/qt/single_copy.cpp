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

// Where the locks and sockets live; empty when the user has no such folder.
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

// What names the record: its resolved path, and the file itself once it exists (a hard
// link or another mount reaches the same file by another path).
std::vector<std::string> record_keys(const std::string& profile_path) {
  std::vector<std::string> keys{resolved(profile_path)};
  struct stat info {};
  if (::stat(profile_path.c_str(), &info) == 0)  // no path: it starts with '/'
    keys.push_back("file " + std::to_string(info.st_dev) + " " + std::to_string(info.st_ino));
  return keys;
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

enum class Lock { kTaken, kElsewhere, kNone };

// Opens and locks the file at path: kTaken with *fd set, kElsewhere while another process
// holds it, kNone when there is nothing to trust (it cannot be opened, or it belongs to
// another user, who could hold it to keep every copy out).
Lock lock_file(const std::string& path, int* fd) {
  *fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (*fd < 0) {
    std::fprintf(stderr, "nabelo: cannot open %s (%s); other copies are not kept out by it\n", path.c_str(),
                 std::strerror(errno));
    return Lock::kNone;
  }
  struct stat info {};
  if (::fstat(*fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    std::fprintf(
        stderr,
        "nabelo: %s belongs to another user and is not trusted; other copies are not kept out by it\n",
        path.c_str());
    ::close(*fd);
    *fd = -1;
    return Lock::kNone;
  }
  if (::flock(*fd, LOCK_EX | LOCK_NB) == 0) return Lock::kTaken;
  const bool elsewhere = errno == EWOULDBLOCK;
  ::close(*fd);
  *fd = -1;
  return elsewhere ? Lock::kElsewhere : Lock::kNone;
}

// What the later start asked for: its request, which it writes as soon as it is connected.
// Nothing arrives from a copy of an earlier version, which only connects.
Activation read_request(int client) {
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
  return decode_activation(request).value_or(Activation{});
}

// The socket's address; false when the path is too long for one.
bool socket_address(const std::string& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

int stream_socket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

constexpr int kAskForMs = 5000;

}  // namespace

SingleCopy::SingleCopy(const std::string& profile_path) {
  bool guarded = false;
  if (const std::string folder = rendezvous_folder(); !folder.empty()) {
    for (const std::string& key : record_keys(profile_path)) {
      Rendezvous rendezvous;
      rendezvous.base = base_name(folder, key);
      const Lock lock = lock_file(rendezvous.base + ".lock", &rendezvous.lock_fd);
      taken_elsewhere_ |= lock == Lock::kElsewhere;
      guarded |= lock != Lock::kNone;
      rendezvous_.push_back(std::move(rendezvous));
    }
  } else {
    std::fprintf(stderr, "nabelo: no folder of the user's own for the locks\n");
  }
  if (const std::string beside = beside_lock(profile_path); !beside.empty()) {
    const Lock lock = lock_file(beside, &beside_fd_);
    taken_elsewhere_ |= lock == Lock::kElsewhere;
    guarded |= lock != Lock::kNone;
  }
  if (!guarded) std::fprintf(stderr, "nabelo: other copies for the same record are not kept out\n");
  if (taken_elsewhere_) return;
  for (Rendezvous& rendezvous : rendezvous_)
    if (rendezvous.lock_fd >= 0) listen(rendezvous);
}

SingleCopy::~SingleCopy() {
  release();
  for (Rendezvous& rendezvous : rendezvous_) {
    rendezvous.requests.reset();
    if (rendezvous.listen_fd >= 0) ::close(rendezvous.listen_fd);
    if (rendezvous.lock_fd >= 0) ::close(rendezvous.lock_fd);
  }
  if (beside_fd_ >= 0) ::close(beside_fd_);
}

void SingleCopy::release() {
  // Only the copy that holds the lock listens there: no other copy's socket goes.
  for (Rendezvous& rendezvous : rendezvous_)
    if (rendezvous.listen_fd >= 0) ::unlink((rendezvous.base + ".socket").c_str());
}

void SingleCopy::listen(Rendezvous& rendezvous) {
  const std::string name = rendezvous.base + ".socket";
  sockaddr_un address;
  const auto fail = [&](const char* why) {
    std::fprintf(stderr, "nabelo: cannot listen on %s: %s\n", name.c_str(), why);
    if (rendezvous.listen_fd >= 0) ::close(rendezvous.listen_fd);
    rendezvous.listen_fd = -1;
  };
  if (!socket_address(name, &address)) return fail("the path is too long");
  // Whatever is left at the socket's name belongs to a copy that ended without cleaning up:
  // this copy holds the lock.
  ::unlink(name.c_str());
  rendezvous.listen_fd = stream_socket();
  if (rendezvous.listen_fd < 0 ||
      ::bind(rendezvous.listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(name.c_str(), 0600) != 0 || ::listen(rendezvous.listen_fd, 4) != 0)
    return fail(std::strerror(errno));
  const int fd = rendezvous.listen_fd;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  rendezvous.requests = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(rendezvous.requests.get(), &QSocketNotifier::activated, [this, fd] { serve(fd); });
}

void SingleCopy::serve(int listen_fd) {
  for (;;) {
    const int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return;
    bring_to_front(read_request(client));
    static const char kAnswer[] = "raised\n";
    [[maybe_unused]] const ssize_t sent = ::send(client, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
    ::close(client);
  }
}

void SingleCopy::ask_running_copy_to_raise() {
  std::vector<sockaddr_un> addresses;
  for (const Rendezvous& rendezvous : rendezvous_)
    if (sockaddr_un address; socket_address(rendezvous.base + ".socket", &address))
      addresses.push_back(address);
  if (addresses.empty()) return;
  QElapsedTimer waited;
  waited.start();
  // The running copy may have just taken the lock and not be listening yet.
  int fd = -1;
  for (bool connected = false; !connected;) {
    for (const sockaddr_un& address : addresses) {
      fd = stream_socket();
      connected = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      if (connected) break;
      if (fd >= 0) ::close(fd);
    }
    if (connected) break;
    if (waited.elapsed() > kAskForMs) return;
    ::usleep(100'000);
  }
  const std::string request = encode_activation(this_start());
  [[maybe_unused]] const ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // The answer comes once its windows are raised.
  pollfd answer{fd, POLLIN, 0};
  ::poll(&answer, 1, static_cast<int>(std::max<qint64>(kAskForMs - waited.elapsed(), 500)));
  ::close(fd);
}

}  // namespace forms::qt
