// One running copy per record file on Windows. The first start holds a named mutex, named
// after the record's final path, which the system gives up with the process however it ends,
// and waits on a named event beside it; a later start waits for that event as long as the
// mutex is held (and runs itself once it is not), lets the running copy come to the
// foreground, sets the event and goes once the running copy says its windows are in front.

#include <windows.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <QWinEventNotifier>
#include <cstdio>
#include <vector>

#include "forms/copy_key.h"
#include "forms/qt/single_copy.h"
#include "forms/qt/x11.h"

namespace forms::qt {

struct SingleCopy::Meeting {
  std::wstring name;          // the objects' names without their endings
  HANDLE lock = nullptr;      // the mutex: there while a copy runs
  HANDLE process = nullptr;   // the running copy's process id, for the later one to let it forward
  HANDLE raised = nullptr;    // set by the running copy once its windows are in front
  HANDLE requests = nullptr;  // set by a later copy: bring the windows to the front
  std::unique_ptr<QWinEventNotifier> notifier;

  ~Meeting() {
    notifier.reset();
    for (HANDLE handle : {requests, raised, process, lock})
      if (handle != nullptr) CloseHandle(handle);
  }
};

namespace {

constexpr qint64 kAskForMs = 5000;

std::wstring wide(const QString& text) { return text.toStdWString(); }

// Every visible top-level window above the others, dialogs above the strip; the frontmost
// becomes the foreground window.
void bring_windows_forward() {
  const std::vector<QWidget*> order = front_order();
  for (QWidget* w : order) w->raise();
  if (!order.empty()) SetForegroundWindow(reinterpret_cast<HWND>(order.back()->winId()));
}

}  // namespace

SingleCopy::SingleCopy(const std::string& profile_path, Seams seams)
    : seams_(std::move(seams)), meeting_(std::make_unique<Meeting>()) {
  Meeting& m = *meeting_;
  m.name = L"Local\\" + wide(QString::fromStdString(record_copy_key(profile_path)));
  m.lock = CreateMutexW(nullptr, FALSE, (m.name + L".lock").c_str());
  if (m.lock == nullptr) {
    std::fprintf(stderr, "nabelo: cannot make the lock %ls (error %lu); other copies are not kept out\n",
                 m.name.c_str(), GetLastError());
    return;
  }
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    // Held by this thread, which lives as long as the process; the system gives it up
    // however the process ends.
    const DWORD taken = WaitForSingleObject(m.lock, 0);
    if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) {
      taken_elsewhere_ = false;
      if (seams_.locked) seams_.locked();
      meet();
      return;
    }
    taken_elsewhere_ = true;
    // The running copy may have just taken the lock and not be waiting yet.
    m.requests = OpenEventW(EVENT_MODIFY_STATE, FALSE, (m.name + L".raise").c_str());
    if (m.requests != nullptr) return;
    if (seams_.unanswered) seams_.unanswered();
    if (waited.elapsed() > kAskForMs) return;
    Sleep(20);
  }
}

SingleCopy::~SingleCopy() = default;

// The named objects go with the process, however it ends.
void SingleCopy::release() {}

void SingleCopy::meet() {
  Meeting& m = *meeting_;
  m.process = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD),
                                 (m.name + L".process").c_str());
  if (m.process != nullptr) {
    if (void* view = MapViewOfFile(m.process, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
      *static_cast<DWORD*>(view) = GetCurrentProcessId();
      UnmapViewOfFile(view);
    }
  }
  // The event a later copy waits for is made before the one it looks for.
  m.raised = CreateEventW(nullptr, FALSE, FALSE, (m.name + L".raised").c_str());
  m.requests = CreateEventW(nullptr, FALSE, FALSE, (m.name + L".raise").c_str());
  if (m.raised == nullptr || m.requests == nullptr) {
    std::fprintf(stderr, "nabelo: cannot wait for other copies (error %lu)\n", GetLastError());
    return;
  }
  m.notifier = std::make_unique<QWinEventNotifier>(m.requests);
  QObject::connect(m.notifier.get(), &QWinEventNotifier::activated, [this] { answer(); });
}

void SingleCopy::answer() {
  bring_windows_forward();
  SetEvent(meeting_->raised);
}

bool SingleCopy::ask_running_copy_to_raise() {
  const Meeting& m = *meeting_;
  if (m.requests == nullptr) return false;
  const HANDLE raised = OpenEventW(SYNCHRONIZE, FALSE, (m.name + L".raised").c_str());
  // Only the foreground process may hand the foreground on: this one, just started.
  if (const HANDLE process = OpenFileMappingW(FILE_MAP_READ, FALSE, (m.name + L".process").c_str())) {
    if (const void* view = MapViewOfFile(process, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
      AllowSetForegroundWindow(*static_cast<const DWORD*>(view));
      UnmapViewOfFile(view);
    }
    CloseHandle(process);
  }
  SetEvent(m.requests);
  bool answered = false;
  if (raised != nullptr) {
    answered = WaitForSingleObject(raised, static_cast<DWORD>(kAskForMs)) == WAIT_OBJECT_0;
    CloseHandle(raised);
  }
  return answered;
}

}  // namespace forms::qt
