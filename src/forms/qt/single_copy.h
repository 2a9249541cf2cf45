#pragma once
// One running copy per record file. The first start holds locks that the system drops with
// the process however it ends: in a folder only the user may enter (the runtime folder,
// else one in the user's cache or settings folder), one named after the record's resolved
// path and one after the file itself once it exists, so that two names of one file are one
// record; and one beside the record where its folder takes files, whatever runtime folder a
// copy was given. It listens on a local socket beside each lock of its own folder; a later
// start for the same record asks it to bring its windows to the front and goes.

#include <QSocketNotifier>
#include <memory>
#include <string>
#include <vector>

namespace forms::qt {

class SingleCopy {
 public:
  // Takes the locks for the record file at profile_path. A QCoreApplication must exist.
  explicit SingleCopy(const std::string& profile_path);
  ~SingleCopy();
  SingleCopy(const SingleCopy&) = delete;
  SingleCopy& operator=(const SingleCopy&) = delete;

  // False when another copy runs for the same record file.
  bool first() const { return !taken_elsewhere_; }
  // For a second copy: asks the running one to raise its windows; returns once it has,
  // or after a few seconds.
  void ask_running_copy_to_raise();
  // Removes the sockets; for the end of the process, which runs no destructor.
  void release();

 private:
  struct Rendezvous {
    std::string base;  // the lock's and the socket's path without extension
    int lock_fd = -1;
    int listen_fd = -1;
    std::unique_ptr<QSocketNotifier> requests;
  };
  void listen(Rendezvous& rendezvous);
  void serve(int listen_fd);

  std::vector<Rendezvous> rendezvous_;  // in the private folder
  int beside_fd_ = -1;                  // the lock beside the record
  bool taken_elsewhere_ = false;
#ifdef _WIN32
  struct Meeting;  // on Windows: the named objects the copies meet by
  void meet();
  void answer();
  std::unique_ptr<Meeting> meeting_;
#endif
};

}  // namespace forms::qt
