#pragma once
// Keeps a file from being read for as long as it lives, or until release(): on Windows held
// open without sharing, as a scanner or a sync tool holds it; elsewhere a mode that grants
// writing alone, which the program honours for root too.

#include <filesystem>

namespace test {

class UnreadableFile {
 public:
  explicit UnreadableFile(const std::filesystem::path& file);
  ~UnreadableFile() { release(); }
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;
  bool ok() const { return ok_; }
  void release();

 private:
  std::filesystem::path file_;
  void* handle_ = nullptr;
  bool ok_ = false;
};

}  // namespace test
