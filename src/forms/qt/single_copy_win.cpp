// One running copy per record file on Windows. The first start makes a named mutex, which
// the system removes with the process however it ends, and waits on a named event beside
// it; a later start for the same record lets the running copy come to the foreground, sets
// the event and goes once the running copy says its windows are in front.

#include <windows.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <QWinEventNotifier>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "forms/copy_key.h"
#include "forms/qt/single_copy.h"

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

// The record's absolute path with links and short names resolved as far as it exists; what
// is not made yet is kept as written.
std::string resolved(const std::string& profile_path) {
  const std::wstring path = wide(QString::fromStdString(profile_path));
  std::wstring full(32768, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  full.resize(length > 0 && length < full.size() ? length : 0);
  if (full.empty()) full = path;
  std::wstring existing = full;
  std::wstring rest;
  while (GetFileAttributesW(existing.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const size_t separator = existing.find_last_of(L"\\/");
    if (separator == std::wstring::npos || separator == 0) return QString::fromStdWString(full).toStdString();
    rest = existing.substr(separator) + rest;
    existing.resize(separator);
  }
  const HANDLE handle = CreateFileW(existing.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    std::wstring final_path(32768, L'\0');
    const DWORD size =
        GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    if (size > 0 && size < final_path.size()) {
      final_path.resize(size);
      if (final_path.starts_with(LR"(\\?\UNC\)"))
        final_path = L"\\" + final_path.substr(7);
      else if (final_path.starts_with(LR"(\\?\)"))
        final_path = final_path.substr(4);
      existing = final_path;
    }
  }
  return QString::fromStdWString(existing + rest).toStdString();
}

// Every visible top-level window above the others, dialogs above the strip; the frontmost
// becomes the foreground window.
void bring_windows_forward() {
  QWidget* modal = QApplication::activeModalWidget();
  QWidget* popup = QApplication::activePopupWidget();
  std::vector<QWidget*> order;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w != modal && w != popup) order.push_back(w);
  for (QWidget* w : {modal, popup})
    if (w != nullptr && w->isVisible()) order.push_back(w);
  for (QWidget* w : order) w->raise();
  if (!order.empty()) SetForegroundWindow(reinterpret_cast<HWND>(order.back()->winId()));
}

}  // namespace

SingleCopy::SingleCopy(const std::string& profile_path, Seams seams)
    : seams_(std::move(seams)), meeting_(std::make_unique<Meeting>()) {
  meeting_->name = L"Local\\" + wide(QString::fromStdString(copy_key(resolved(profile_path))));
  meeting_->lock = CreateMutexW(nullptr, FALSE, (meeting_->name + L".lock").c_str());
  if (meeting_->lock == nullptr) {
    std::fprintf(stderr, "nabelo: cannot make the lock %ls (error %lu); other copies are not kept out\n",
                 meeting_->name.c_str(), GetLastError());
    return;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    taken_elsewhere_ = true;
    return;
  }
  if (seams_.locked) seams_.locked();
  meet();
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
  QElapsedTimer waited;
  waited.start();
  // The running copy may have just made the lock and not be waiting yet.
  HANDLE request = nullptr;
  while ((request = OpenEventW(EVENT_MODIFY_STATE, FALSE, (m.name + L".raise").c_str())) == nullptr) {
    if (seams_.unanswered) seams_.unanswered();
    if (waited.elapsed() > kAskForMs) return false;
    Sleep(100);
  }
  const HANDLE raised = OpenEventW(SYNCHRONIZE, FALSE, (m.name + L".raised").c_str());
  // Only the foreground process may hand the foreground on: this one, just started.
  if (const HANDLE process = OpenFileMappingW(FILE_MAP_READ, FALSE, (m.name + L".process").c_str())) {
    if (const void* view = MapViewOfFile(process, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
      AllowSetForegroundWindow(*static_cast<const DWORD*>(view));
      UnmapViewOfFile(view);
    }
    CloseHandle(process);
  }
  SetEvent(request);
  CloseHandle(request);
  bool answered = false;
  if (raised != nullptr) {
    answered =
        WaitForSingleObject(
            raised, static_cast<DWORD>(std::max<qint64>(kAskForMs - waited.elapsed(), 500))) == WAIT_OBJECT_0;
    CloseHandle(raised);
  }
  return answered;
}

}  // namespace forms::qt
