// SIGKILL at random moments around the end of a game's writes: the record file always holds
// each key's old or new value, in the order they are written, and every other byte; no
// temporary file stays behind once a later write has run. Both where the file is replaced
// and where its folder takes no new file, so that it is rewritten in place.

#include <algorithm>
#include <array>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "harness.h"
#include "temp_folder.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Spelled and spaced so that every write changes its line.
const std::string kPreset =
    "; kept\r\n[DATA]\r\nKATCHI= 010\r\nMAKE = 020 \r\nAIKO=030 ; c\r\n\r\nMAX=040\r\n[OTHER]\r\nx=1\r\n";
constexpr std::array<const char*, 4> kKeys = {"KATCHI", "MAKE", "AIKO", "MAX"};
constexpr std::array<const char*, 4> kOldLines = {"KATCHI= 010", "MAKE = 020 ", "AIKO=030 ; c", "MAX=040"};
constexpr std::array<int, 4> kOldValues = {10, 20, 30, 40};  // 40 pairs are never beaten

// The file after the first `written` writes of a game whose result counts in key `result`;
// in place a shorter line keeps its length with blanks at its end.
std::string after_writes(int written, int result, bool in_place) {
  std::string bytes = kPreset;
  for (int k = 0; k < written; ++k) {
    std::string line = std::string(kKeys[k]) + "=" + std::to_string(kOldValues[k] + (k == result));
    if (in_place) line.resize(std::max(line.size(), std::string(kOldLines[k]).size()), ' ');
    bytes.replace(bytes.find(kOldLines[k]), std::string(kOldLines[k]).size(), line);
  }
  return bytes;
}

// How many writes a file shows, or nothing when it is none of the files a kill may leave.
std::optional<int> writes_shown(const std::string& bytes, bool in_place) {
  if (bytes == kPreset) return 0;
  for (int written = 1; written <= 4; ++written)
    for (int result = 0; result < 3; ++result)
      if (bytes == after_writes(written, result, in_place)) return written;
  return std::nullopt;
}

std::string file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct KillRun {
  bool in_place;  // the game's folder takes no new file
  int seed;
};

class KillTest : public NabeloTest, public testing::WithParamInterface<KillRun> {
  void before_launch() override {
    set_clock_rate(1000);
    std::ofstream(folder() / "nabelo.ini", std::ios::binary) << kPreset;
    if (!in_place()) return;
    read_only_ = std::make_unique<test::ReadOnlyFolder>(folder());
    ASSERT_TRUE(read_only_->ok()) << "the folder still takes new files";
  }
  void TearDown() override {
    read_only_.reset();
    NabeloTest::TearDown();
  }
  std::unique_ptr<test::ReadOnlyFolder> read_only_;

 protected:
  bool in_place() const { return GetParam().in_place; }
  std::optional<int> written(const std::string& bytes) const { return writes_shown(bytes, in_place()); }

  std::mt19937 random_{static_cast<unsigned>(GetParam().seed)};

  std::set<std::string> leftovers() {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder())) {
      const std::string name = entry.path().filename().string();
      if (name != "nabelo" && name != "nabelo.ini" && name != ".nabelo.ini.lock") names.insert(name);
    }
    return names;
  }

  // Presses cards still on the strip, one at a time, until the result box is up.
  std::optional<WindowId> play_to_the_result(Millis timeout) {
    std::optional<WindowId> box;
    wait_until(
        [&] {
          if ((box = x().find_window("Nabelo"))) return true;
          const QRegion shape = x().shape(form1(), ShapeKind::Bounding);
          std::vector<int> left;
          for (int slot = 0; slot < 52; ++slot)
            if (shape.contains(card_middle(slot))) left.push_back(slot);
          if (left.empty()) return false;
          const QPoint origin = form1_geometry().topLeft();
          x().click_now(origin + card_middle(left[random_() % left.size()]));
          return false;
        },
        timeout, 4ms);
    return box;
  }
};

TEST_P(KillTest, AKillDuringTheRecordWritesNeverTearsTheFile) {
  constexpr int kKills = 8;
  std::array<int, 5> shown{};  // kills by the number of writes the file showed
  int leftovers_seen = 0;
  int delay_us = 5000;  // after the answer; follows the moment of the writes
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const std::optional<WindowId> box = play_to_the_result(60s);
    ASSERT_TRUE(box.has_value()) << "no result after a minute of play";
    ASSERT_EQ(file(folder() / "nabelo.ini"), kPreset) << "written before the result was answered";
    const std::set<std::string> before = leftovers();

    x().press_key_now(*box, "Return");
    const int jitter = static_cast<int>(random_() % 6001) - 3000;
    std::this_thread::sleep_for(std::chrono::microseconds(std::max(0, delay_us + jitter)));
    kill_nabelo();

    const std::optional<int> written = this->written(file(folder() / "nabelo.ini"));
    ASSERT_TRUE(written.has_value()) << "torn:\n" << file(folder() / "nabelo.ini");
    ++shown[*written];
    // Later when the kill came before the writes, sooner when after them: a loaded machine
    // writes later.
    if (*written == 0) delay_us = std::min(delay_us * 3 / 2 + 1000, 500000);
    if (*written == 4) delay_us = delay_us * 2 / 3;
    const std::set<std::string> after = leftovers();
    for (const std::string& name : after) {
      EXPECT_TRUE(name.starts_with("nabelo.ini.~") && name.ends_with(".tmp")) << name;
      if (*written > 0) {
        EXPECT_FALSE(before.contains(name)) << name << " outlived a later write";
      }
    }
    leftovers_seen += static_cast<int>(after.size() - std::min(after.size(), before.size()));

    std::ofstream(folder() / "nabelo.ini", std::ios::binary | std::ios::trunc) << kPreset;
    relaunch();
  }

  // One more game, to its end: its writes leave nothing behind.
  const std::optional<WindowId> box = play_to_the_result(60s);
  ASSERT_TRUE(box.has_value());
  ASSERT_TRUE(x().type_keys(*box, {"Return"}));
  ASSERT_TRUE(x().wait_for_window("Nabelo", 10s).has_value());
  EXPECT_TRUE(wait_until([&] { return written(file(folder() / "nabelo.ini")) == 4; }, 5s));
  EXPECT_EQ(leftovers(), std::set<std::string>{});

  std::ostringstream figures;
  figures << "writes shown at the kills (0..4):";
  for (int count : shown) figures << ' ' << count;
  figures << "; temporary files left by kills: " << leftovers_seen;
  RecordProperty("figures", figures.str());
  std::cout << figures.str() << "\n";
}

// Twenty-five runs of eight kills where the file is replaced and twelve where it is rewritten
// in place, each on its own server, so that they may run side by side.
std::vector<KillRun> kill_runs() {
  std::vector<KillRun> runs;
  for (int seed = 1; seed <= 25; ++seed) runs.push_back({false, seed});
  for (int seed = 1; seed <= 12; ++seed) runs.push_back({true, seed});
  return runs;
}
INSTANTIATE_TEST_SUITE_P(Runs, KillTest, testing::ValuesIn(kill_runs()),
                         [](const testing::TestParamInfo<KillRun>& run) {
                           return (run.param.in_place ? "InPlace" : "Replaced") +
                                  std::to_string(run.param.seed);
                         });

}  // namespace
}  // namespace e2e
