/*
 * Makes random names beside a target and recognises them again, both from the same constants, so
 * that changing one keeps the two in step.
 */
#include "win32/temporary_names.h"

#include <random>

#include "win32/profile_file.h"

namespace win32::profile_file {
namespace {

constexpr std::string_view kTemporaryMark = ".~";  // then random characters and kTemporaryEnd
constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr std::string_view kRandomChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kRandomLength = 6;

}  // namespace

std::string random_name(std::string_view target) {
  // Seeded on the first call only; later calls continue its sequence. Whether a name is already
  // taken is not checked here.
  static std::mt19937 pick(std::random_device{}());
  std::string name = std::string(target).append(kTemporaryMark);
  for (size_t i = 0; i < kRandomLength; ++i) name += kRandomChars[pick() % kRandomChars.size()];
  return name.append(kTemporaryEnd);
}

bool is_temporary_name(std::string_view name, std::string_view target) {
  const size_t marked = target.size() + kTemporaryMark.size();
  // For target "a.ini", marked is 7 and the full length 17. A shorter name must stop here, or
  // substr below could throw.
  if (name.size() != marked + kRandomLength + kTemporaryEnd.size()) return false;
  if (!name.starts_with(target) || name.substr(target.size(), kTemporaryMark.size()) != kTemporaryMark)
    return false;
  if (!name.ends_with(kTemporaryEnd)) return false;
  return name.substr(marked, kRandomLength).find_first_not_of(kRandomChars) == std::string_view::npos;
}

}  // namespace win32::profile_file
