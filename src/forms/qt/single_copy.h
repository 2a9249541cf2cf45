#pragma once
// One running copy per record file. The first start takes locks that the system drops with
// the process however it ends, always in one order: one named after the record's resolved
// path in a folder only the user may enter (the runtime folder, else one in the user's cache
// or settings folder), one beside the record where its folder takes files, and the record
// file itself once it exists, which every copy finds whatever runtime folder it was given
// and by whatever name it reaches the file. A copy that finds a lock held elsewhere gives
// back what it took and waits for the holder: the running copy listens on a socket named
// after each lock's file, which a later start finds from the lock alone and asks to bring
// its windows to the front.

#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace forms::qt {

class SingleCopy {
 public:
  // Moments a test can hold or watch; the program passes none.
  struct Seams {
    std::function<void()> locked;      // every lock taken, nothing listening yet
    std::function<void()> unanswered;  // a lock held elsewhere, its holder not reached yet
  };

  // Takes the locks for the record file at profile_path or, when another copy holds one,
  // waits a few seconds at most for that copy to listen. A QCoreApplication must exist.
  explicit SingleCopy(const std::string& profile_path, Seams seams = {});
  ~SingleCopy();
  SingleCopy(const SingleCopy&) = delete;
  SingleCopy& operator=(const SingleCopy&) = delete;

  // False when another copy runs for the same record file.
  bool first() const { return !taken_elsewhere_; }
  // For a second copy: asks the running one to raise its windows; true once it has, false
  // when it did not answer within a few seconds.
  bool ask_running_copy_to_raise();
  // Stops listening; for the end of the process, which runs no destructor.
  void release();

 private:
  struct Rendezvous {
    int lock_fd = -1;
    int listen_fd = -1;
    std::unique_ptr<QSocketNotifier> requests;
  };
  void listen(Rendezvous& rendezvous);
  void serve(int listen_fd);

  Seams seams_;
  std::vector<Rendezvous> rendezvous_;  // the running copy's: one per lock it holds
  int running_copy_ = -1;               // a later copy's connection to the running one
  bool taken_elsewhere_ = false;
#ifdef _WIN32
  struct Meeting;  // on Windows: the named objects the copies meet by
  void meet();
  void answer();
  std::unique_ptr<Meeting> meeting_;
#endif
};

}  // namespace forms::qt
