// Record files no program should have to meet, on the real binary: it starts, plays and
// quits with its loss penalty; what can be read is read, what cannot reads as 0, and
// nothing the user had is destroyed.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the bytes are on file before the
// caller goes on; an existing file is truncated.
void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
std::string random_bytes(size_t size) {
  std::mt19937 generator(8);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

const std::string kHugeBlankLines(50 << 20, '\n');
const std::string kRandom = random_bytes(1 << 20);

// One case of the table: arrange lays out the folder before the program starts, and check looks at
// it only after the program has exited.
struct Hostile {
  const char* name;
  std::function<void(const fs::path& folder)> arrange;
  // After the quit: how nabelo.ini and what it leads to look.
  std::function<void(const fs::path& folder)> check;
};

// Nothing when the file cannot be opened, so a missing file never compares equal to an expected
// text, not even an empty one.
std::optional<std::string> file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A record whose MAKE value is text: the quit reads it as far as it is a number and writes
// one more.
Hostile losses_as(const char* name, const std::string& text, const std::string& next) {
  // The lambdas capture by copy because text and next refer to temporaries that are gone once the
  // table is built, long before a test runs.
  return {name,
          [=](const fs::path& folder) { put(folder / "nabelo.ini", "[DATA]\nMAKE=" + text + "\nMAX=2\n"); },
          [=](const fs::path& folder) {
            EXPECT_EQ(file(folder / "nabelo.ini"), "[DATA]\nMAKE=" + next + "\nMAX=2\n");
          }};
}

const Hostile kHostile[] = {
    {"fifo", [](const fs::path& folder) { ASSERT_EQ(::mkfifo((folder / "nabelo.ini").c_str(), 0600), 0); },
     [](const fs::path& folder) { EXPECT_TRUE(fs::is_fifo(folder / "nabelo.ini")); }},
    {"link_to_dev_zero",
     [](const fs::path& folder) { fs::create_symlink("/dev/zero", folder / "nabelo.ini"); },
     [](const fs::path& folder) { EXPECT_EQ(fs::read_symlink(folder / "nabelo.ini"), "/dev/zero"); }},
    {"fifty_megabytes_of_blank_lines",
     [](const fs::path& folder) { put(folder / "nabelo.ini", kHugeBlankLines); },
     [](const fs::path& folder) {
       EXPECT_TRUE(file(folder / "nabelo.ini") == kHugeBlankLines + "[DATA]\nMAKE=1\n");
     }},
    {"a_megabyte_of_random_bytes", [](const fs::path& folder) { put(folder / "nabelo.ini", kRandom); },
     [](const fs::path& folder) {
       const std::optional<std::string> after = file(folder / "nabelo.ini");
       ASSERT_TRUE(after.has_value());
       EXPECT_TRUE(after->starts_with(kRandom)) << "the old bytes are kept";
       EXPECT_NE(after->find("MAKE=1", kRandom.size()), std::string::npos);
     }},
    {"nul_bytes",
     [](const fs::path& folder) {
       put(folder / "nabelo.ini", std::string("[DATA]\n\0\0\0\nMAKE=4\0 9\n", 19));
     },
     [](const fs::path& folder) {
       EXPECT_EQ(file(folder / "nabelo.ini"), std::string("[DATA]\n\0\0\0\nMAKE=5\n", 17));
     }},
    {"a_line_of_5000_characters",
     [](const fs::path& folder) {
       put(folder / "nabelo.ini", "[DATA]\nNOTE=" + std::string(5000, 'x') + "\nMAKE=2\n");
     },
     [](const fs::path& folder) {
       EXPECT_EQ(file(folder / "nabelo.ini"), "[DATA]\nNOTE=" + std::string(5000, 'x') + "\nMAKE=3\n");
     }},
    {"a_directory",
     [](const fs::path& folder) {
       fs::create_directory(folder / "nabelo.ini");
       put(folder / "nabelo.ini" / "inside", "kept");
     },
     [](const fs::path& folder) { EXPECT_EQ(file(folder / "nabelo.ini" / "inside"), "kept"); }},
    {"a_dangling_link",
     [](const fs::path& folder) {
       fs::create_directory(folder / "synced");
       fs::create_symlink("synced/record.ini", folder / "nabelo.ini");
     },
     [](const fs::path& folder) {
       EXPECT_TRUE(fs::is_symlink(folder / "nabelo.ini"));
       EXPECT_EQ(file(folder / "synced" / "record.ini"), "[DATA]\nMAKE=1\n");
     }},
    {"no_read_permission",
     [](const fs::path& folder) {
       put(folder / "nabelo.ini", "[DATA]\nMAKE=2\n");
       fs::permissions(folder / "nabelo.ini", fs::perms::none);
     },
     [](const fs::path& folder) {
       // Its mode grants no write: not written, by root neither.
       fs::permissions(folder / "nabelo.ini", fs::perms::owner_read);
       EXPECT_EQ(file(folder / "nabelo.ini"), "[DATA]\nMAKE=2\n");
     }},
    {"writable_but_not_readable",
     [](const fs::path& folder) {
       put(folder / "nabelo.ini", "[DATA]\nKATCHI=12\nMAKE=8\n");
       fs::permissions(folder / "nabelo.ini", fs::perms::owner_write, fs::perm_options::replace);
     },
     [](const fs::path& folder) {
       // What could not be read is not written over: the loss is not counted.
       fs::permissions(folder / "nabelo.ini", fs::perms::owner_read);
       EXPECT_EQ(file(folder / "nabelo.ini"), "[DATA]\nKATCHI=12\nMAKE=8\n");
     }},
    losses_as("a_number_beyond_32_bits", "99999999999999", "100000000000000"),
    losses_as("a_negative_number", "-5", "-4"),
    losses_as("an_exponent_is_no_part_of_a_number", "1e10", "2"),
    losses_as("a_hexadecimal_prefix_is_no_number", "&H10", "1"),
    losses_as("digits_then_letters", "7abc", "8"),
};

class HostileRecordTest : public NabeloTest, public testing::WithParamInterface<Hostile> {
  void before_launch() override { GetParam().arrange(folder()); }
};

TEST_P(HostileRecordTest, StartsPlaysAndQuitsKeepingWhatTheUserHad) {
  // SetUp has seen the window: the start did not hang.
  quit_during_a_game();
  // An optional is compared so that running out of the 20 seconds fails just as a nonzero status
  // does. The exit must come before check, since the quit writes the record.
  EXPECT_EQ(wait_for_exit(20s), std::optional<int>(0)) << nabelo_output();
  GetParam().check(folder());
  // No name containing the mark of a temporary file may remain, whichever case ran.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder()))
    EXPECT_EQ(entry.path().filename().string().find(".~"), std::string::npos) << entry.path() << " is left";
}

INSTANTIATE_TEST_SUITE_P(Files, HostileRecordTest, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<Hostile>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
