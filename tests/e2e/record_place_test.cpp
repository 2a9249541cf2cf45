// Where the real binary keeps its record, and that it says so when it cannot.

#include <fstream>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program in a folder whose name is no UTF-8: its record beside it is found and kept.
class ByteNamedFolderTest : public NabeloTest {
 protected:
  fs::path games() const { return folder() / "bad\xff\xfe"; }
  fs::path install_program() override {
    fs::create_directory(games());
    const fs::path binary = games() / "nabelo";
    fs::copy_file(NABELO_BINARY, binary);
    fs::permissions(binary, fs::perms::owner_all, fs::perm_options::add);
    std::ofstream(games() / "nabelo.ini", std::ios::binary) << "[DATA]\nMAKE=5\n";
    return binary;
  }
  void before_launch() override { set_environment("XDG_CONFIG_HOME", (scratch() / "config").string()); }
};

TEST_F(ByteNamedFolderTest, TheRecordBesideTheProgramIsReadAndWritten) {
  quit_during_a_game();
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0)) << nabelo_output();
  EXPECT_EQ(file(games() / "nabelo.ini"), std::optional<std::string>("[DATA]\nMAKE=6\n"));
  EXPECT_FALSE(fs::exists(scratch() / "config")) << "the record went to the settings folder";
}

}  // namespace
}  // namespace e2e
