#pragma once
// One running copy per record file. The first start holds a lock on a file in the user's
// runtime folder, which the system drops with the process however it ends, and listens on
// a local socket beside it; a later start for the same record asks it to bring its
// windows to the front and goes.

#include <QSocketNotifier>
#include <QString>
#include <memory>
#include <string>

namespace forms::qt {

class SingleCopy {
 public:
  // Takes the lock for the record file at profile_path. A QCoreApplication must exist.
  explicit SingleCopy(const std::string& profile_path);
  ~SingleCopy();
  SingleCopy(const SingleCopy&) = delete;
  SingleCopy& operator=(const SingleCopy&) = delete;

  // False when another copy runs for the same record file.
  bool first() const { return !taken_elsewhere_; }
  // For a second copy: asks the running one to raise its windows; returns once it has,
  // or after a few seconds.
  void ask_running_copy_to_raise();

 private:
  void listen();
  void serve();

  int lock_fd_ = -1;
  bool taken_elsewhere_ = false;
  QString socket_path_;
  int listen_fd_ = -1;
  std::unique_ptr<QSocketNotifier> requests_;
#ifdef _WIN32
  struct Meeting;  // on Windows: the named objects the copies meet by
  std::unique_ptr<Meeting> meeting_;
#endif
};

}  // namespace forms::qt
