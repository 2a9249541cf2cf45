// What the strip costs the display and the machine: one flip sends one card's pixels and
// waits for no reply; resting, no thread wakes and none has been added.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "harness.h"

namespace e2e {
namespace {

constexpr int kPictureTop = 6;
int picture_left(int slot) { return 9 * slot + 4 * (slot / 4); }
QPoint card_centre(int slot) { return {picture_left(slot) + 5, kPictureTop + 7}; }

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// How the main thread waits: in its event loop, polling until a timer is due or with no
// time limit, for input only; or not at all, busy. Waiting for a reply of the display is
// part of a step too: the display's library polls the display's socket alone, with no time
// limit, where the event loop polls its own wake-up (an eventfd) among the rest.
enum class Waiting { Busy, ForATimer, ForInputOnly };

Waiting waiting_of(int pid) {
#if defined(__x86_64__)
  // poll(fds, count, timeout): call 7.
  const std::string proc = "/proc/" + std::to_string(pid);
  std::istringstream call(read_text(proc + "/syscall"));
  std::string number, fds, count, timeout;
  call >> number >> fds >> count >> timeout;
  if (number != "7" || timeout == "0x0") return Waiting::Busy;
  std::vector<pollfd> polled(std::min<unsigned long>(std::stoul(count, nullptr, 16), 16));
  ssize_t got = -1;
  if (const int mem = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC); mem >= 0) {
    got = ::pread(mem, polled.data(), polled.size() * sizeof(pollfd),
                  static_cast<off_t>(std::stoull(fds, nullptr, 16)));
    ::close(mem);
  }
  bool in_event_loop = false;
  for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof(pollfd)); ++i) {
    std::error_code e;
    const auto target = std::filesystem::read_symlink(proc + "/fd/" + std::to_string(polled[i].fd), e);
    in_event_loop |= !e && target == "anon_inode:[eventfd]";
  }
  if (!in_event_loop) return Waiting::Busy;
  return timeout == "0xffffffff" ? Waiting::ForInputOnly : Waiting::ForATimer;
#else
  (void)pid;
  return Waiting::ForInputOnly;
#endif
}

// A move is over: the program waits for the player and for nothing else (a pause of a move
// waits for its timer).
bool waits_for_input(int pid) { return waiting_of(pid) == Waiting::ForInputOnly; }

// The first child of a process, or 0.
int child_of(int pid) {
  const std::string p = std::to_string(pid);
  std::istringstream children(read_text("/proc/" + p + "/task/" + p + "/children"));
  int child = 0;
  children >> child;
  return child;
}

// Whether a popup (a viewable override-redirect window beside the strip) is up.
bool popup_shown(XServer& x, WindowId strip) {
  for (const WindowId w : x.viewable_top_levels())
    if (w != strip && x.override_redirect(w) && x.geometry(w).width() > 50) return true;
  return false;
}

// One line of the protocol log: when, which way, and what.
struct Logged {
  double seconds;
  bool request;  // else a reply, an event or an error from the server
  std::string text;
};

std::vector<Logged> read_log(const std::filesystem::path& log, std::streamoff from) {
  std::ifstream in(log);
  in.seekg(from);
  std::vector<Logged> lines;
  static const std::regex kLine(R"(^([0-9.]+) [0-9]+:([<>]):(.*)$)");
  std::string line;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_match(line, m, kLine)) lines.push_back({std::stod(m[1]), m[2] == "<", m[3]});
  return lines;
}

bool is_shape_request(const Logged& l) {
  return l.request && l.text.find("SHAPE-Request") != std::string::npos;
}

// The log cut into repaints: each begins by giving the window its new outline; the press
// before the first goes with it.
std::vector<std::vector<Logged>> repaints(const std::vector<Logged>& lines) {
  std::vector<std::vector<Logged>> out(1);
  bool shaped = false;  // the last repaint has its outline
  for (const Logged& l : lines) {
    if (is_shape_request(l)) {
      if (shaped) out.emplace_back();
      shaped = true;
    }
    out.back().push_back(l);
  }
  return out;
}

// What one repaint asked of the server.
struct Traffic {
  int puts = 0;
  int put_pixels = 0;
  int copies = 0;  // copies on the server
  int replies = 0;
  // Requests besides pixels, copies, the outline and the window's events asked for around it:
  // a clip set, a context changed, a property.
  int others = 0;
  std::string requests;  // for failure messages
};

Traffic traffic_of(const std::vector<Logged>& repaint) {
  // Plain or from shared memory ("src-width=... src-height=...").
  static const std::regex kPutImage(R"(PutImage .*[ -]width=([0-9]+) (?:src-)?height=([0-9]+))");
  Traffic t;
  for (const Logged& l : repaint) {
    // The input extension's own queries and the time of the player's last action answer the
    // press, not the repaint.
    if (l.text.find("XInputExtension") != std::string::npos ||
        l.text.find("_NET_WM_USER_TIME") != std::string::npos)
      continue;
    if (!l.request) {
      t.replies += l.text.find("Reply to") != std::string::npos;
      continue;
    }
    t.requests += l.text.substr(0, 120) + "\n";
    std::smatch m;
    if (std::regex_search(l.text, m, kPutImage)) {
      ++t.puts;
      t.put_pixels += std::stoi(m[1]) * std::stoi(m[2]);
    } else if (l.text.find("CopyArea") != std::string::npos) {
      ++t.copies;
    } else if (!is_shape_request(l) && l.text.find("ChangeWindowAttributes") == std::string::npos) {
      ++t.others;
    }
  }
  return t;
}

// The display as the program sees it runs through a protocol logger.
class FlipTrafficTest : public NabeloTest {
 protected:
  std::vector<std::string> launch_command(const std::string& binary) override {
    fake_ = ":";
    fake_ += std::to_string(300 + std::stoi(x().display_name().substr(1)));
    log_ = scratch() / "protocol.log";
    return {"xtrace",
            "-n",
            "--monotonic-timestamps",
            "-d",
            x().display_name(),
            "-D",
            fake_,
            "-o",
            log_.string(),
            "--",
            "env",
            "DISPLAY=" + fake_,
            binary};
  }
  std::streamoff log_size() const {
    std::error_code e;
    const auto size = std::filesystem::file_size(log_, e);
    return e ? 0 : static_cast<std::streamoff>(size);
  }

  std::string fake_;
  std::filesystem::path log_;
};

TEST_F(FlipTrafficTest, AFlipAndAPairCheckSendOnlyTheirCardsAndOutlinesAndWaitForNoReply) {
  // The first press also sets up the pointer and the focus: the flip measured is the second.
  const int nabelo = child_of(launched_pid());
  ASSERT_NE(nabelo, 0);
  ASSERT_TRUE(click_at(card_centre(0)));
  ASSERT_TRUE(wait_until([&] { return shows_face_up(x(), form1(), 0); }, 10s));
  ASSERT_TRUE(wait_until([&] { return waits_for_input(nabelo); }, 10s));
  const std::streamoff start = log_size();
  // The second card at the other end of the strip: the pair check changes two cards, not
  // the fifty between them.
  ASSERT_TRUE(click_at(card_centre(51)));
  ASSERT_TRUE(wait_until([&] { return shows_face_up(x(), form1(), 51); }, 10s));
  // Four repaints, each with a new outline: the flip (edge-on, face up), then after a pause
  // the pair check (both edge-on, both down again or cut out). A fifth is the computer's.
  std::vector<std::vector<Logged>> parts;
  ASSERT_TRUE(wait_until(
      [&] {
        parts = repaints(read_log(log_, start));
        return parts.size() > 4 || (parts.size() == 4 && waits_for_input(nabelo));
      },
      15s))
      << "no pair check in the log";

  // A pair is cut out of the outline: its last repaint has no pixels to send. The computer
  // never picks a taken card.
  const bool pair_taken = !x().shape(form1(), ShapeKind::Bounding).contains(card_centre(0));
  constexpr int kCard = 9 * 13;
  for (int i = 0; i < 4; ++i) {
    const bool flip = i < 2;
    SCOPED_TRACE(flip ? "the flip" : "the pair check");
    const Traffic t = traffic_of(parts[i]);
    EXPECT_LE(t.put_pixels, (flip ? 1 : 2) * kCard) << "more than the cards' pixels:\n" << t.requests;
    // An outline sent again unchanged would begin a repaint of no pixels.
    if (i < 3 || !pair_taken) {
      EXPECT_GE(t.puts, 1) << "an outline without its pixels:\n" << t.requests;
    }
    if (flip) {
      EXPECT_EQ(t.puts, 1) << t.requests;
    }
    EXPECT_EQ(t.replies, 0) << "a round trip:\n" << t.requests;
    EXPECT_EQ(t.others, 0) << "more than pixels, copies and an outline:\n" << t.requests;
  }
}

TEST_F(FlipTrafficTest, ACoveredStripIsPaintedAgainByCopiesOnTheServerWithoutPixels) {
  const int nabelo = child_of(launched_pid());
  ASSERT_NE(nabelo, 0);
  ASSERT_TRUE(wait_until([&] { return shows_card_back(x(), form1(), 0); }, 10s));
  ASSERT_TRUE(wait_until([&] { return waits_for_input(nabelo); }, 10s));
  const QRect strip = x().geometry(form1());
  const QImage before = x().screenshot(strip);
  const std::streamoff start = log_size();
  // Another window over the whole strip and gone again: on a bare server what it covered is
  // lost, to be painted again on the display's request.
  const WindowId cover = x().create_window(strip.adjusted(-5, -5, 5, 5), qRgb(255, 0, 0));
  x().map(cover);
  x().sync();
  ASSERT_TRUE(wait_until([&] { return rgb_at(x().screenshot(strip), 10, 12) == 0xFF0000u; }, 10s));
  x().unmap(cover);
  EXPECT_TRUE(wait_until([&] { return x().screenshot(strip) == before; }, 10s))
      << "the strip was not painted again: " << save_screenshot(x().screenshot(strip)).string();
  Traffic t;
  EXPECT_TRUE(wait_until(
      [&] {
        t = traffic_of(read_log(log_, start));
        return t.copies > 0;
      },
      10s))
      << "no copy:\n"
      << t.requests;
  EXPECT_EQ(t.puts, 0) << "pixels sent again:\n" << t.requests;
  EXPECT_EQ(t.replies, 0) << "a round trip:\n" << t.requests;
  EXPECT_EQ(t.others, 0) << "more than copies:\n" << t.requests;
}

std::set<std::string> threads_of(int pid) {
  std::set<std::string> ids;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ids.insert(e->d_name);
    ::closedir(d);
  }
  return ids;
}

std::string name_of(int pid, const std::string& tid) {
  std::string name = read_text("/proc/" + std::to_string(pid) + "/task/" + tid + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Context switches of every thread, voluntary and not, as "tid name: count" lines.
std::string switches_of(int pid) {
  std::ostringstream out;
  for (const std::string& tid : threads_of(pid)) {
    const std::string status = read_text("/proc/" + std::to_string(pid) + "/task/" + tid + "/status");
    long total = 0;
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
      if (line.find("ctxt_switches:") != std::string::npos)
        total += std::stol(line.substr(line.find(':') + 1));
    out << tid << " " << name_of(pid, tid) << ": " << total << "\n";
  }
  return out.str();
}

// Whether no thread of the process runs or has been woken to run.
bool all_asleep(int pid) {
  for (const std::string& tid : threads_of(pid)) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/task/" + tid + "/stat");
    const auto name_end = stat.rfind(')');  // the state follows the name, which may hold anything
    if (name_end == std::string::npos || stat.compare(name_end, 3, ") S") != 0) return false;
  }
  return true;
}

// The program rests: its main thread waits for input alone, no thread of it runs or is woken,
// and none ran between two looks (a thread that ran in between has switched once more).
bool at_rest(int pid) {
  const std::string first = switches_of(pid);
  return waits_for_input(pid) && all_asleep(pid) && switches_of(pid) == first;
}

using IdleTest = NabeloTest;

TEST_F(IdleTest, AfterTheMenuAndFlipsNoThreadIsAddedAndNoneWakesWhileTheStripWaits) {
  const int pid = launched_pid();
  // At rest once the display has answered what the program asked of it (a grown outline
  // comes back as an expose, to be painted) and the program has handled the answers: at rest
  // on both sides of a round trip to the display, and no thread switched in between.
  const auto rests = [&] {
    x().sync();
    const std::string first = switches_of(pid);
    if (!at_rest(pid)) return false;
    x().sync();
    return at_rest(pid) && switches_of(pid) == first;
  };
  // Counted once the start-up has run out: the libraries' own threads are up by then, and a
  // thread the program started for its start-up may still run; it only has to end.
  ASSERT_TRUE(wait_until(rests, 20s, 50ms)) << "the start-up never came to rest";
  const std::set<std::string> at_start = threads_of(pid);
  // The menu, opened and closed, draws with the style as the result's boxes do.
  ASSERT_TRUE(click_at(card_centre(20), 3));
  ASSERT_TRUE(wait_until([&] { return popup_shown(x(), form1()); }, 10s)) << "no popup menu";
  ASSERT_TRUE(wait_until([&] { return x().keyboard_grabbed(); }, 20s)) << "the menu never took the keyboard";
  ASSERT_EQ(run_command({"xdotool", "key", "Escape"}, {{"DISPLAY", x().display_name()}}), 0);
  ASSERT_TRUE(wait_until([&] { return !popup_shown(x(), form1()); }, 10s)) << "the menu stayed open";
  // A first pick, then a second one: its pair check, and the computer's turn after a miss.
  ASSERT_TRUE(click_at(card_centre(0)));
  ASSERT_TRUE(wait_until([&] { return shows_face_up(x(), form1(), 0); }, 10s));
  ASSERT_TRUE(wait_until([&] { return waits_for_input(pid); }, 10s)) << "the first pick never ended";
  ASSERT_TRUE(click_at(card_centre(1)));
  ASSERT_TRUE(wait_until([&] { return shows_face_up(x(), form1(), 1); }, 10s));
  ASSERT_TRUE(wait_until(rests, 60s, 50ms))
      << (waiting_of(pid) == Waiting::ForATimer ? "a timer is set to wake the program"
                                                : "the turn never ended");

  // Threads of the program's own making keep its name; a library names the threads it
  // starts (Qt each after its job: QXcbEventQueue, QDBusConnection, Thread (pooled)).
  std::set<std::string> added;
  for (const std::string& tid : threads_of(pid))
    if (!at_start.contains(tid) && name_of(pid, tid) == name_of(pid, std::to_string(pid)))
      added.insert(tid + " " + name_of(pid, tid));
  EXPECT_TRUE(added.empty()) << "threads the play started and left running: "
                             << ::testing::PrintToString(added);
  // Nothing of the test reaches the program from here on.
  const std::string before = switches_of(pid);
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(switches_of(pid), before) << "threads woke while the strip waited for input";
}

}  // namespace
}  // namespace e2e
