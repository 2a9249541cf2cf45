#include "forms/qt/single_copy.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "forms/qt/x11.h"

namespace forms::qt {
namespace {

constexpr int kAskForMs = 5000;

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

}  // namespace

SingleCopy::SingleCopy(const std::string& profile_path) {
  const QString base = rendezvous(profile_path);
  socket_path_ = base + ".socket";
  lock_fd_ = take_lock(base + ".lock", &taken_elsewhere_);
  if (lock_fd_ < 0) return;
  // Whatever is left at the socket's name belongs to a copy that ended without cleaning up.
  QLocalServer::removeServer(socket_path_);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(&server_, &QLocalServer::newConnection, [this] { serve(); });
  if (!server_.listen(socket_path_))
    std::fprintf(stderr, "nabelo: cannot listen on %s: %s\n", QFile::encodeName(socket_path_).constData(),
                 server_.errorString().toLocal8Bit().constData());
}

SingleCopy::~SingleCopy() {
  server_.close();
#ifndef _WIN32
  if (lock_fd_ >= 0) ::close(lock_fd_);
#endif
}

void SingleCopy::serve() {
  while (QLocalSocket* client = server_.nextPendingConnection()) {
    QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    raise_windows();
    client->write("raised\n");
    client->flush();
    client->disconnectFromServer();
  }
}

void SingleCopy::ask_running_copy_to_raise() {
  QElapsedTimer waited;
  waited.start();
  QLocalSocket socket;
  // The running copy may have just taken the lock and not be listening yet.
  for (;;) {
    socket.connectToServer(socket_path_);
    if (socket.waitForConnected(500)) break;
    if (waited.elapsed() > kAskForMs) return;
    QThread::msleep(100);
  }
  socket.waitForReadyRead(static_cast<int>(std::max<qint64>(kAskForMs - waited.elapsed(), 500)));
}

}  // namespace forms::qt
