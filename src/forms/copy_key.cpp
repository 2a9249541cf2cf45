/*
 * Derives a short key from a path, so that different spellings of one path give the same key.
 * copy_key() works on the text alone: it folds case, evens out separators and dot steps, and
 * hashes the result. On Windows, record_copy_key() first has resolved() ask the file system for
 * the path's final name.
 */
#include "forms/copy_key.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace forms {

// "C:\Games\x\..\nabelo.ini" and "c:/games//nabelo.ini" both come down to "c:\games\nabelo.ini"
// and so share a key.
std::string copy_key(std::string_view absolute_path) {
  const QString path = QString::fromUtf8(absolute_path.data(), static_cast<qsizetype>(absolute_path.size()));
  QStringList steps;
  // Skipping empty parts also drops the two leading separators of a share, which is why prefix is
  // worked out from the unsplit path.
  for (const QString& step : path.toCaseFolded().split(QRegularExpression(R"([\\/])"), Qt::SkipEmptyParts)) {
    if (step == u".") continue;
    if (step == u"..") {
      if (steps.size() > 1) steps.removeLast();  // never above the drive
      continue;
    }
    steps.append(step);
  }
  // A share's path (\\server\share) stays apart from a drive's.
  const QString prefix =
      path.startsWith(u"\\\\") || path.startsWith(u"//") ? QStringLiteral("\\\\") : QString();
  // The first 16 hex digits are 64 bits of the hash.
  const QByteArray digest =
      QCryptographicHash::hash((prefix + steps.join(u'\\')).toUtf8(), QCryptographicHash::Sha256)
          .toHex()
          .left(16);
  return "nabelo-" + digest.toStdString();
}

#ifdef _WIN32
namespace {

// The record's absolute path with links, junctions, short names and the case of every name
// resolved as far as it exists; what is not made yet is kept as written.
std::wstring resolved(const std::wstring& path) {
  std::wstring full(32768, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // The call returns 0 on failure and the size it needs when the buffer is too small; both leave
  // full empty, and the path is then used as given.
  full.resize(length > 0 && length < full.size() ? length : 0);
  if (full.empty()) full = path;
  std::wstring existing = full;
  std::wstring rest;
  // Moves missing names from the end of existing to rest: if only C:\a exists, C:\a\b\c.ini splits
  // into C:\a and \b\c.ini.
  while (GetFileAttributesW(existing.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const size_t separator = existing.find_last_of(L"\\/");
    if (separator == std::wstring::npos || separator == 0) return full;
    rest = existing.substr(separator) + rest;
    existing.resize(separator);
  }
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder, which existing is whenever the file has
  // not been made yet.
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
      // Takes off the long-path prefix: \\?\UNC\server\share becomes \\server\share, and \\?\C:\a
      // becomes C:\a.
      if (final_path.starts_with(LR"(\\?\UNC\)"))
        final_path = L"\\" + final_path.substr(7);
      else if (final_path.starts_with(LR"(\\?\)"))
        final_path = final_path.substr(4);
      existing = final_path;
    }
  }
  return existing + rest;
}

}  // namespace

std::string record_copy_key(const std::string& profile_path) {
  const QString path = QString::fromStdString(profile_path);
  return copy_key(QString::fromStdWString(resolved(path.toStdWString())).toStdString());
}
#endif

}  // namespace forms
