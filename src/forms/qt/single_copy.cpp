#include "forms/qt/single_copy.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "forms/qt/x11.h"

namespace forms::qt {
namespace {

// The same record file under any spelling: the deepest folder that exists is resolved,
// what is not made yet is kept as written.
QString canonical(const std::string& path) {
  QString rest;
  QString existing = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
  while (!QFileInfo::exists(existing) && existing != "/") {
    rest = "/" + QFileInfo(existing).fileName() + rest;
    existing = QFileInfo(existing).absolutePath();
  }
  const QString resolved = QFileInfo(existing).canonicalFilePath();
  return (resolved == "/" ? QString() : resolved) + rest;
}

// The lock's and the socket's path without extension, one name per record file.
QString rendezvous(const std::string& profile_path) {
  const QByteArray digest =
      QCryptographicHash::hash(canonical(profile_path).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return QDir(folder).filePath("nabelo-" + QString::fromLatin1(digest));
}

// The lock's file descriptor; -1 with taken_elsewhere false when there is no lock to take.
int take_lock(const QString& path, bool* taken_elsewhere) {
#ifdef _WIN32
  (void)path;
  *taken_elsewhere = false;
  return -1;
#else
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "nabelo: cannot open %s (%s); other copies are not kept out\n", name.constData(),
                 std::strerror(errno));
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  *taken_elsewhere = errno == EWOULDBLOCK;
  ::close(fd);
  return -1;
#endif
}

#ifndef _WIN32
// Every visible top-level window above the others, dialogs above the strip.
void raise_windows() {
  QWidget* modal = QApplication::activeModalWidget();
  QWidget* popup = QApplication::activePopupWidget();
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w != modal && w != popup) w->raise();
  for (QWidget* w : {modal, popup})
    if (w != nullptr && w->isVisible()) w->raise();
  flush_display();
}

// The socket's address; false when the path is too long for one.
bool socket_address(const QString& path, sockaddr_un* address) {
  const QByteArray name = QFile::encodeName(path);
  *address = {};
  address->sun_family = AF_UNIX;
  if (static_cast<std::size_t>(name.size()) >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, name.constData(), static_cast<std::size_t>(name.size()));
  return true;
}

int stream_socket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

constexpr int kAskForMs = 5000;
#endif

}  // namespace

SingleCopy::SingleCopy(const std::string& profile_path) {
  const QString base = rendezvous(profile_path);
  socket_path_ = base + ".socket";
  lock_fd_ = take_lock(base + ".lock", &taken_elsewhere_);
  if (lock_fd_ >= 0) listen();
}

SingleCopy::~SingleCopy() {
#ifndef _WIN32
  requests_.reset();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
#endif
}

void SingleCopy::listen() {
#ifndef _WIN32
  const QByteArray name = QFile::encodeName(socket_path_);
  sockaddr_un address;
  const auto fail = [&](const char* why) {
    std::fprintf(stderr, "nabelo: cannot listen on %s: %s\n", name.constData(), why);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
  };
  if (!socket_address(socket_path_, &address)) return fail("the path is too long");
  // Whatever is left at the socket's name belongs to a copy that ended without cleaning up:
  // this copy holds the lock.
  ::unlink(name.constData());
  listen_fd_ = stream_socket();
  if (listen_fd_ < 0 ||
      ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(name.constData(), 0600) != 0 || ::listen(listen_fd_, 4) != 0)
    return fail(std::strerror(errno));
  ::fcntl(listen_fd_, F_SETFL, ::fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);
  requests_ = std::make_unique<QSocketNotifier>(listen_fd_, QSocketNotifier::Read);
  QObject::connect(requests_.get(), &QSocketNotifier::activated, [this] { serve(); });
#endif
}

void SingleCopy::serve() {
#ifndef _WIN32
  for (;;) {
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return;
    raise_windows();
    static const char kAnswer[] = "raised\n";
    [[maybe_unused]] const ssize_t sent = ::send(client, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
    ::close(client);
  }
#endif
}

void SingleCopy::ask_running_copy_to_raise() {
#ifndef _WIN32
  sockaddr_un address;
  if (!socket_address(socket_path_, &address)) return;
  QElapsedTimer waited;
  waited.start();
  // The running copy may have just taken the lock and not be listening yet.
  int fd = -1;
  for (;;) {
    fd = stream_socket();
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    if (fd >= 0) ::close(fd);
    if (waited.elapsed() > kAskForMs) return;
    ::usleep(100'000);
  }
  // The answer comes once its windows are raised.
  pollfd answer{fd, POLLIN, 0};
  ::poll(&answer, 1, static_cast<int>(std::max<qint64>(kAskForMs - waited.elapsed(), 500)));
  ::close(fd);
#endif
}

}  // namespace forms::qt
