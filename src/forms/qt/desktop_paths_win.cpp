// The user's folders on Windows.

#include <shlobj.h>
#include <windows.h>

#include <QString>

#include "forms/qt/desktop_paths.h"

namespace forms::qt {

std::string user_settings_folder() {
  wchar_t* roaming = nullptr;
  std::string folder;
  // %APPDATA%: what the user's account keeps, on every machine it signs in to.
  if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DONT_VERIFY, nullptr, &roaming) == S_OK)
    folder = QString::fromWCharArray(roaming).append(u"\\Nabelo").toStdString();
  CoTaskMemFree(roaming);
  return folder;
}

std::vector<std::string> install_folders() {
  std::vector<std::string> folders;
  for (const KNOWNFOLDERID& id : {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86}) {
    wchar_t* known = nullptr;
    if (SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &known) == S_OK)
      folders.push_back(QString::fromWCharArray(known).toStdString());
    CoTaskMemFree(known);
  }
  return folders;
}

// The one-copy guard of Windows meets by named objects, in no folder.
std::string user_cache_folder() { return {}; }

// Qt's own answer keeps the UTF-16 path whole: no bytes to keep apart from it.
std::optional<ExecutableInfo> executable_as_named() { return std::nullopt; }

}  // namespace forms::qt
