/*
 * Plays simulated card games to their last pair and checks the record of wins, losses, draws and
 * best pair count in the form's counters, the menu captions and the ini file beside the
 * executable. A test usually prepares the file first, starts the game, which reads it, leaves one
 * pair on the strip and queues the message box answers before the click that ends the game. The
 * answer No leaves that click as a thrown ProcessEnded, while Yes deals again. Where the file
 * cannot be read or written, the counts go on in memory and a greyed menu line gives the reason.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#endif

#include "sim_game.h"
#include "temp_folder.h"
#include "unreadable_file.h"

namespace {

using forms::sim::ProcessEnded;

// A game whose profile lives in a fresh folder, started with the unshuffled deck.
class Record : public ::testing::Test {
 protected:
  // Only names the place of the record; nothing is read until start(). A test can therefore still
  // write the file, or point executable_info elsewhere, between the two.
  void SetUp() override { game.sim.executable_info = {folder.path().string(), "nabelo"}; }
  // Reads the record as it stands at this moment, so a prepared file has to exist before this
  // call. In the ordered deck slot s pairs with slot s + 13, which the slot numbers in the tests
  // rely on.
  void start() {
    game.start();
    game.deal_in_order();
  }
  std::string ini() const { return test::read_file(folder.file("nabelo.ini")); }
  // The player takes the last pair; the result box and the question are answered.
  void finish(forms::MsgBoxResult again) {
    // Both answers are queued before the clicks because the boxes open inside the second click,
    // which returns only after they are answered. With vbNo it does not return at all but throws
    // ProcessEnded.
    game.sim.answer_message_box(forms::vbOK);
    game.sim.answer_message_box(again);
    game.click_slot(0);
    game.click_slot(13);
  }
  std::string message(size_t i) const { return game.sim.messages().at(i).box.prompt; }

  // Declared before the game, so it is destroyed after it and the folder outlasts everything that
  // may use the record.
  test::TempFolder folder;
  test::SimGame game;
};

TEST_F(Record, AFirstStartWithoutAFileHasAnEmptyRecord) {
  start();
  EXPECT_EQ(game.form.Win_count, 0);
  EXPECT_EQ(game.form.Max_pairs, 0);
  EXPECT_EQ(game.menu.m_kachi.Caption, "0勝0負0引き分け 勝率0％");
  EXPECT_EQ(game.menu.m_max.Caption, "最大獲得組数：0組");
  EXPECT_FALSE(std::filesystem::exists(folder.file("nabelo.ini")));
}

TEST_F(Record, StoredTextsReadAsNumbersRoundedHalfToEven) {
  // The values test the reading of numbers: a leading space is skipped, 2.5 goes down to 2 and 3.5
  // up to 4, both to the even neighbour, and 12abc counts up to its first letter. The rate is 7
  // wins in 13 games, 53.8 cut to 53.
  test::write_file(folder.file("nabelo.ini"), "[DATA]\nKATCHI= 7\nMAKE=2.5\nAIKO=3.5\nMAX=12abc\n");
  start();
  EXPECT_EQ(game.form.Win_count, 7);
  EXPECT_EQ(game.form.Lose_count, 2);
  EXPECT_EQ(game.form.Draw_count, 4);
  EXPECT_EQ(game.form.Max_pairs, 12);
  EXPECT_EQ(game.menu.m_kachi.Caption, "7勝2負4引き分け 勝率53％");
  EXPECT_EQ(game.menu.m_max.Caption, "最大獲得組数：12組");
}

TEST_F(Record, NonNumbersReadAsZeroAndNegativesAndHugeValuesSurvive) {
  // Section and key in small letters are still found. 99999999999 does not fit 32 bits and becomes
  // INT32_MAX instead of wrapping, while a negative count is kept and shown as it is.
  test::write_file(folder.file("nabelo.ini"), "[data]\nkatchi=abc\nMAKE=-3\nAIKO=99999999999\n");
  start();
  EXPECT_EQ(game.form.Win_count, 0);
  EXPECT_EQ(game.form.Lose_count, -3);
  EXPECT_EQ(game.form.Draw_count, INT32_MAX);
  EXPECT_EQ(game.menu.m_kachi.Caption, "0勝-3負2147483647引き分け 勝率0％");
}

TEST_F(Record, AFirstWinFourteenToTwelveIsAnnouncedAndStored) {
  start();
  game.leave_last_pair(13, 12);
  // The program ends inside the second click of finish(), yet the file and captions checked below
  // are already up to date. The record must therefore be stored and shown no later than the
  // handling of the answer No.
  EXPECT_THROW(finish(forms::vbNo), ProcessEnded);
  ASSERT_EQ(game.sim.messages().size(), 2u);
  EXPECT_EQ(message(0), "14:12であなたの勝ちです");
  EXPECT_EQ(game.sim.messages()[0].box.buttons, forms::vbOKOnly);
  EXPECT_EQ(game.sim.messages()[0].box.title, "Nabelo");
  EXPECT_EQ(message(1), "もう一度遊びますか？");
  EXPECT_EQ(game.sim.messages()[1].box.buttons, forms::vbYesNo);
  // The file did not exist, so its keys stand in the order in which they were first written. MAX
  // is 14: the 13 pairs from before and the one just taken.
  EXPECT_EQ(ini(), test::in_new_file("[DATA]\nKATCHI=1\nMAKE=0\nAIKO=0\nMAX=14\n"));
  EXPECT_EQ(game.menu.m_kachi.Caption, "1勝0負0引き分け 勝率100％") << "refreshed before the question";
  EXPECT_EQ(game.menu.m_max.Caption, "最大獲得組数：14組");
  EXPECT_TRUE(game.form.closing()) << "No closes the game window, whose handler ends the program";
}

TEST_F(Record, YesDealsANewGameOpenToInput) {
  start();
  game.leave_last_pair(26 - 1 - 13, 13);  // 12 + 1 against 13: a draw
  // Values no new game starts with, so that the 100 checked below proves the computer's memory was
  // cleared by the new deal and was not merely untouched.
  game.form.Com_memory.fill(7);
  finish(forms::vbYes);
  EXPECT_EQ(message(0), "13:13で引き分けです");
  EXPECT_EQ(game.form.Draw_count, 1);
  EXPECT_EQ(ini(), test::in_new_file("[DATA]\nKATCHI=0\nMAKE=0\nAIKO=1\nMAX=13\n"));
  EXPECT_EQ(test::strip_text(game.form), std::string(52, '.'));
  EXPECT_EQ(game.form.You_pairs, 0);
  EXPECT_EQ(game.menu.senka.Caption, "You：0組 Com：0組");
  EXPECT_FALSE(game.form.Game_start_f);
  EXPECT_EQ(game.form.Click_mode, 0);
  EXPECT_EQ(game.form.Com_memory[0], 100);
  // The expected window shape is built from its parts: the anchor region and the outlines of all
  // 52 face-down cards. A card left out or still drawn from the old game would make the regions
  // differ.
  EXPECT_EQ(*game.window().shape, [] {
    QRegion all = test::kAnchor;
    for (int s = 0; s < 52; ++s) all += test::card_outline(s);
    return all;
  }()) << "the new deal is drawn face down";
  // The new deal leaves Game_start_f false; the first pick sets it and moves Click_mode from 0 to
  // 1. This shows that input is accepted again after the question.
  game.click_slot(5);
  EXPECT_TRUE(game.form.Game_start_f);
  EXPECT_EQ(game.form.Click_mode, 1);
}

// Each case plays the last pair on top of a stored record. Keys already in the file keep their
// places and missing ones are added at the end, which is why MAX comes first where it was stored.
// The best count changes only when beaten: 11 + 1 = 12 replaces 10, but leaves 12 and 30 alone.
TEST_F(Record, ResultsAndTheBestCount) {
  struct Case {
    const char* name;
    const char* stored;
    int you_before, com;  // the player then takes the last pair
    const char* message;
    const char* file;
  } const cases[] = {
      {"twenty-six to nothing", "", 25, 0, "26:0であなたの勝ちです",
       "[DATA]\nKATCHI=1\nMAKE=0\nAIKO=0\nMAX=26\n"},
      {"a loss with 12 after a best of 10", "[DATA]\nMAX=10\n", 11, 14, "12:14であなたの負けです",
       "[DATA]\nMAX=12\nKATCHI=0\nMAKE=1\nAIKO=0\n"},
      {"a game with exactly the best count", "[DATA]\nMAX=12\nKATCHI=3\n", 11, 14, "12:14であなたの負けです",
       "[DATA]\nMAX=12\nKATCHI=3\nMAKE=1\nAIKO=0\n"},
      {"a stored best above 26 is never beaten", "[DATA]\nMAX=30\n", 25, 0, "26:0であなたの勝ちです",
       "[DATA]\nMAX=30\nKATCHI=1\nMAKE=0\nAIKO=0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder and a game for each case, so that no count or file of one case reaches the next.
    // The fixture's own game is not started here.
    test::TempFolder own;
    test::SimGame g;
    g.sim.executable_info = {own.path().string(), "nabelo"};
    // An empty text means no file at all, not an empty file. The comparison at the end follows the
    // same distinction, since only a file the game made itself is compared through in_new_file.
    if (*c.stored) test::write_file(own.file("nabelo.ini"), c.stored);
    g.start();
    g.deal_in_order();
    g.leave_last_pair(c.you_before, c.com);
    g.sim.answer_message_box(forms::vbOK);
    g.sim.answer_message_box(forms::vbYes);
    g.click_slot(0);
    g.click_slot(13);
    EXPECT_EQ(g.sim.messages().at(0).box.prompt, c.message);
    EXPECT_EQ(test::read_file(own.file("nabelo.ini")), *c.stored ? c.file : test::in_new_file(c.file));
  }
}

TEST_F(Record, TheComputerTakingTheLastPairEndsTheGameInTheHandler) {
  start();
  // Four cards left: the player misses 0 and 1, the computer remembers both and takes
  // A and 2 with its memory.
  test::set_strip(game.form, std::string(52, '_'));
  // These slots hold two pairs, 0 with 13 and 1 with 14. With 12 pairs on each side that makes the
  // 26 of a full game, so the computer's two pairs end it at 12:14.
  for (const int s : {0, 1, 13, 14}) game.form.Card_state[s] = kFaceDown;
  game.form.You_pairs = 12;
  game.form.Com_pairs = 12;
  game.script_picks({13, 40, 14, 40});  // first picks 13 and 14; the second draws are overruled
  game.sim.answer_message_box(forms::vbOK);
  game.sim.answer_message_box(forms::vbNo);
  game.click_slot(0);
  // The computer's whole turn runs inside the player's second click, including the result, the
  // question and the end of the program. The exception therefore comes out of this click and not
  // out of a later event.
  EXPECT_THROW(game.click_slot(1), ProcessEnded);
  EXPECT_EQ(message(0), "12:14であなたの負けです");
  EXPECT_EQ(game.form.Lose_count, 1);
  EXPECT_EQ(ini(), test::in_new_file("[DATA]\nKATCHI=0\nMAKE=1\nAIKO=0\nMAX=12\n"));
}

TEST_F(Record, AFailedWriteIsReportedOnceAndTheGameGoesOn) {
  // The folder is never created, so reading finds just a missing file, which is no failure, and
  // the menu line stays hidden. Only the write at the end of the game fails.
  game.sim.executable_info = {(folder.path() / "gone").string(), "nabelo"};
  start();
  EXPECT_FALSE(game.menu.m_hozon.Visible) << "nothing has failed yet";
  game.leave_last_pair(13, 12);
  // Started after the game has begun and read back right after finish(), so the text holds what
  // storing this one game printed and nothing else.
  testing::internal::CaptureStderr();
  finish(forms::vbYes);
  const std::string path = (folder.path() / "gone" / "nabelo.ini").string();
  // The reason in the system's own words: one line, whatever they are.
  const std::string printed = testing::internal::GetCapturedStderr();
  const std::string line = "nabelo: cannot write " + path + ": ";
  EXPECT_EQ(printed.substr(0, line.size()), line);
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << "one line for the four keys:\n"
                                                                 << printed;
  EXPECT_TRUE(printed.ends_with("\n")) << printed;
  EXPECT_EQ(game.form.Win_count, 1);
  EXPECT_EQ(game.menu.m_kachi.Caption, "1勝0負0引き分け 勝率100％");
  EXPECT_EQ(game.form.Click_mode, 0);
  // The last line of the record's submenu, greyed.
  EXPECT_EQ(game.menu.kako.items.back(), &game.menu.m_hozon);
  EXPECT_TRUE(game.menu.m_hozon.Visible);
  EXPECT_FALSE(game.menu.m_hozon.Enabled);
  EXPECT_EQ(game.menu.m_hozon.Caption, "戦歴を保存できませんでした（フォルダがない）");

  // Another game failing the same way adds no line anywhere.
  game.leave_last_pair(12, 13);
  testing::internal::CaptureStderr();
  game.sim.answer_message_box(forms::vbOK);
  game.sim.answer_message_box(forms::vbYes);
  game.click_slot(0);
  game.click_slot(13);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(std::count(game.menu.kako.items.begin(), game.menu.kako.items.end(), &game.menu.m_hozon), 1);
  EXPECT_EQ(game.menu.m_hozon.Caption, "戦歴を保存できませんでした（フォルダがない）");
}

TEST_F(Record, AStoredGameAfterAFailedOneTakesTheLineAway) {
  const std::filesystem::path gone = folder.path() / "gone";
  game.sim.executable_info = {gone.string(), "nabelo"};
  start();
  game.leave_last_pair(13, 12);
  testing::internal::CaptureStderr();
  finish(forms::vbYes);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(game.menu.m_hozon.Visible);

  // Removes the cause of the failure while the game keeps running. No restart is needed: the next
  // finished game simply tries to write again.
  std::filesystem::create_directory(gone);
  game.deal_in_order();
  game.leave_last_pair(12, 13);
  finish(forms::vbYes);
  // The win of the first game is in the file although that game could not be stored. The game
  // writes its full counts from memory, so one successful write makes up for the failed one.
  EXPECT_EQ(test::read_file((gone / "nabelo.ini").string()),
            test::in_new_file("[DATA]\nKATCHI=1\nMAKE=0\nAIKO=1\nMAX=14\n"));
  EXPECT_FALSE(game.menu.m_hozon.Visible) << "the record is stored now";
}

#ifndef _WIN32
// A file-size limit just at the record's size: the key that grows the file fails, the keys
// that keep its size are stored after it.
TEST_F(Record, AKeyUnstoredBeforeStoredOnesKeepsTheLineWithItsReason) {
  // These lines are 37 bytes long. Going from 9 to 10 wins needs a 38th byte, while the other
  // three keys keep their text and so their length.
  const std::string stored = "[DATA]\nKATCHI=9\nMAKE=0\nAIKO=0\nMAX=14\n";
  test::write_file(folder.file("nabelo.ini"), stored);
  start();
  game.leave_last_pair(13, 12);  // a win with 14 pairs: only KATCHI's text grows
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Only the soft limit is lowered. The hard limit stays as it was, because a process without
  // privileges could not raise it again afterwards.
  const rlimit limit{stored.size(), old.rlim_max};
  // Writing past the limit raises SIGXFSZ, whose default action ends the process. With the signal
  // ignored the write fails with an error instead, which is what the game has to report.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  finish(forms::vbYes);
  ::setrlimit(RLIMIT_FSIZE, &old);
  // Put back only after the limit is lifted, so no write in between can meet the limit with the
  // default action in force.
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(ini(), stored) << "KATCHI=10 would not fit; the others were written as they were";
  EXPECT_EQ(game.form.Win_count, 10);
  // A success on a later key must not clear the failure of an earlier one in the same game.
  // Judging by the last key alone would hide the line although KATCHI was lost.
  EXPECT_TRUE(game.menu.m_hozon.Visible) << "the last keys were stored, the first was not";
  EXPECT_EQ(game.menu.m_hozon.Caption, "戦歴を保存できませんでした（ファイルが大きすぎる）");
}

// What stands where the record should be: each failure in the words of its cause.
TEST_F(Record, EachReasonOfAFailedGameHasItsWords) {
  struct Case {
    const char* name;
    // Puts the obstacle at the record's own path. It runs before the game starts, so reading at
    // the start meets the obstacle as well as writing at the end.
    std::function<void(const std::filesystem::path& record)> make;
    const char* words;
  } const cases[] = {
      {"a folder", [](const auto& record) { std::filesystem::create_directory(record); },
       "通常のファイルではない"},
      {"a named pipe", [](const auto& record) { ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0); },
       "通常のファイルではない"},
      {"a link to itself",
       [](const auto& record) { std::filesystem::create_symlink(record.filename(), record); },
       "通常のファイルではない"},
      {"a link into a missing folder",
       [](const auto& record) { std::filesystem::create_symlink("missing/nabelo.ini", record); },
       "フォルダがない"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder own;
    test::SimGame g;
    g.sim.executable_info = {own.path().string(), "nabelo"};
    c.make(own.path() / "nabelo.ini");
    g.start();
    g.deal_in_order();
    g.leave_last_pair(13, 12);
    g.sim.answer_message_box(forms::vbOK);
    g.sim.answer_message_box(forms::vbYes);
    testing::internal::CaptureStderr();
    g.click_slot(0);
    g.click_slot(13);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g.menu.m_hozon.Visible);
    // The caption is put together from fixed text and the words of the case, so a change to the
    // sentence around the reason has to be made here too.
    EXPECT_EQ(g.menu.m_hozon.Caption, std::string("戦歴を保存できませんでした（") + c.words + "）");
  }
}
#endif

TEST_F(Record, AStoredRecordShowsNoFailureLine) {
  start();
  game.leave_last_pair(13, 12);
  finish(forms::vbYes);
  EXPECT_EQ(ini(), test::in_new_file("[DATA]\nKATCHI=1\nMAKE=0\nAIKO=0\nMAX=14\n"));
  EXPECT_FALSE(game.menu.m_hozon.Visible);
}

TEST_F(Record, AReadOnlyFolderKeepsTheOldRecordAndTheGameGoesOn) {
  test::write_file(folder.file("nabelo.ini"), "[DATA]\r\nKATCHI=4\r\n");
  start();
  game.leave_last_pair(13, 12);
  // Locked only after the start, since the game has to read the four wins first. The file below is
  // locked as well, because a read-only folder stops new files but not writing into an existing
  // one.
  test::ReadOnlyFolder read_only(folder.path());
  if (!read_only.ok()) GTEST_SKIP() << "this file system cannot make a folder read-only here";
  // A writable file in it would be rewritten in place.
  test::UnwritableFile unwritable(folder.file("nabelo.ini"));
  if (!unwritable.ok()) GTEST_SKIP() << "this file system cannot make a file unwritable here";
  testing::internal::CaptureStderr();
  finish(forms::vbYes);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find(folder.file("nabelo.ini")), std::string::npos) << errors;
  // Byte for byte the old text with its CRLF line ends, so the failed write neither emptied the
  // file nor converted it.
  EXPECT_EQ(ini(), "[DATA]\r\nKATCHI=4\r\n");
  EXPECT_EQ(game.form.Win_count, 5) << "the record in memory goes on";
  EXPECT_EQ(game.menu.m_kachi.Caption, "5勝0負0引き分け 勝率100％");
  EXPECT_EQ(game.menu.m_hozon.Caption, "戦歴を保存できませんでした（書き込み禁止）");
  EXPECT_TRUE(game.menu.m_hozon.Visible);
  EXPECT_EQ(test::strip_text(game.form), std::string(52, '.'));
}

// A scanner or a sync tool holds the record while the game starts, then lets it go.
constexpr const char* kHeldRecord = "[DATA]\nKATCHI=12\nMAKE=8\nAIKO=2\nMAX=21\n";

TEST_F(Record, ARecordThatStaysUnreadableIsNeitherShownNorOverwritten) {
  test::write_file(folder.file("nabelo.ini"), kHeldRecord);
  test::UnreadableFile held(folder.file("nabelo.ini"));
  ASSERT_TRUE(held.ok());
  testing::internal::CaptureStderr();
  start();
  const std::string printed = testing::internal::GetCapturedStderr();
  // The search starts at 14 to pass over the colon after the program's name at index 6. The next
  // colon followed by a space ends the path, and the system's reason after it is left out of the
  // comparison.
  EXPECT_EQ(printed.substr(0, printed.find(": ", 14)), "nabelo: cannot read " + folder.file("nabelo.ini"));
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  // Tried again for a second, once for the whole record.
  EXPECT_EQ(game.sim.sleeps(), std::vector<int32_t>(9, 100));
  EXPECT_EQ(game.form.Win_count, 0);
  EXPECT_EQ(game.menu.m_kachi.Caption, "0勝0負0引き分け 勝率0％");
  EXPECT_TRUE(game.menu.m_hozon.Visible);
  EXPECT_FALSE(game.menu.m_hozon.Enabled);
  EXPECT_EQ(game.menu.m_hozon.Caption, "戦歴を保存できませんでした（ファイルが読めない）");

  // Free again, it still holds the player's record, not this run's counts.
  held.release();
  // The file could be written now, but the counts in memory started from zero. Storing them would
  // replace 12 wins with 1, so a record that was not read at the start stays untouched for the
  // whole run.
  game.leave_last_pair(13, 12);
  finish(forms::vbYes);
  EXPECT_EQ(ini(), kHeldRecord);
  EXPECT_EQ(game.menu.m_kachi.Caption, "1勝0負0引き分け 勝率100％");
  EXPECT_EQ(game.menu.m_hozon.Caption, "戦歴を保存できませんでした（ファイルが読めない）");
  EXPECT_TRUE(game.menu.m_hozon.Visible);
  // Nor does quitting a game count its loss on it.
  game.click_slot(5);
  // The answer is queued first, because run() handles the press, the menu choice and the question
  // in one go and leaves only by ProcessEnded.
  game.sim.answer_message_box(forms::vbYes);
  game.sim.press_at(game.sim.now_ms(), game.slot_point(0), 2);
  game.sim.choose_menu_item("mend");
  EXPECT_THROW(game.sim.run(), ProcessEnded);
  EXPECT_EQ(ini(), kHeldRecord);
}

TEST_F(Record, ARecordHeldForAMomentIsReadOnceItIsFree) {
  test::write_file(folder.file("nabelo.ini"), kHeldRecord);
  test::UnreadableFile held(folder.file("nabelo.ini"));
  ASSERT_TRUE(held.ok());
  // Frees the file from within the third pause, while start() is still waiting for it. The next
  // try succeeds, so exactly three pauses are counted.
  game.sim.during_sleep = [&](int32_t) {
    if (game.sim.sleeps().size() == 3) held.release();
  };
  start();
  game.sim.during_sleep = nullptr;
  EXPECT_EQ(game.sim.sleeps(), std::vector<int32_t>(3, 100));
  // The rate is 12 wins in 22 games, 54.5 cut to 54. The zeros of an unread record would show here
  // if the retry did not reach the counters.
  EXPECT_EQ(game.menu.m_kachi.Caption, "12勝8負2引き分け 勝率54％");
  EXPECT_EQ(game.menu.m_max.Caption, "最大獲得組数：21組");
  EXPECT_FALSE(game.menu.m_hozon.Visible);
  game.leave_last_pair(13, 12);
  finish(forms::vbYes);
  // Since this record was read in the end, it is written again as usual. The 14 pairs of this game
  // do not beat 21, so only KATCHI changes.
  EXPECT_EQ(ini(), "[DATA]\nKATCHI=13\nMAKE=8\nAIKO=2\nMAX=21\n");
}

// Held when the player quits a game: the loss cannot be counted on it, and the record is kept.
TEST_F(Record, TheQuitPenaltyLeavesARecordItCannotRead) {
  test::write_file(folder.file("nabelo.ini"), kHeldRecord);
  start();
  game.click_slot(5);
  test::UnreadableFile held(folder.file("nabelo.ini"));
  ASSERT_TRUE(held.ok());
  // Counted from here because the start may have paused too. The penalty on quitting then adds the
  // same nine pauses as an unreadable start.
  const size_t sleeps = game.sim.sleeps().size();
  testing::internal::CaptureStderr();
  game.sim.answer_message_box(forms::vbYes);
  game.sim.press_at(game.sim.now_ms(), game.slot_point(0), 2);
  game.sim.choose_menu_item("mend");
  EXPECT_THROW(game.sim.run(), ProcessEnded);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read"), std::string::npos);
  EXPECT_EQ(game.sim.sleeps().size(), sleeps + 9);
  held.release();
  EXPECT_EQ(ini(), kHeldRecord);
}

TEST_F(Record, CountersAtTheTopOfTheirRangeStayThere) {
  // One more win would overflow a signed 32-bit counter. The count has to stay at INT32_MAX, in
  // memory and in the file, and not turn negative.
  test::write_file(folder.file("nabelo.ini"), "[DATA]\nKATCHI=2147483647\n");
  start();
  game.leave_last_pair(13, 12);
  finish(forms::vbYes);
  EXPECT_EQ(game.form.Win_count, INT32_MAX);
  EXPECT_NE(ini().find("KATCHI=2147483647\n"), std::string::npos);
}

}  // namespace

namespace {

// Sets the counters directly and calls Show_record(), with no games played. Draws count as games,
// so 2 wins, 1 loss and 1 draw give 50. The last case adds up to 4294967294 games, which a 32-bit
// sum could not hold.
TEST_F(Record, TheWinRateCountsEveryGameAndRoundsDown) {
  start();
  struct Case {
    int32_t wins, losses, draws;
    const char* caption;
  } const cases[] = {
      {0, 0, 0, "0勝0負0引き分け 勝率0％"},
      {1, 2, 0, "1勝2負0引き分け 勝率33％"},
      {2, 1, 1, "2勝1負1引き分け 勝率50％"},
      {2, 0, 1, "2勝0負1引き分け 勝率66％"},
      {29, 21, 0, "29勝21負0引き分け 勝率58％"},  // 0.58 * 100 is just below 58 in doubles
      {57, 43, 0, "57勝43負0引き分け 勝率57％"},
      {-1, 3, 0, "-1勝3負0引き分け 勝率-50％"},  // rounded down, not towards zero
      {5, -7, 0, "5勝-7負0引き分け 勝率0％"},    // no positive count of games
      {INT32_MAX, INT32_MAX, 0, "2147483647勝2147483647負0引き分け 勝率50％"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    game.form.Win_count = c.wins;
    game.form.Lose_count = c.losses;
    game.form.Draw_count = c.draws;
    game.form.Show_record();
    EXPECT_EQ(game.menu.m_kachi.Caption, c.caption);
  }
}

// Plays whole games from the deal: the player always turns the two leftmost face-down
// cards, so it forgets nothing it needs and the computer's memory decides the outcome.
void play_to_the_end(test::SimGame& game) {
  // Boxes shown before this call are not counted, so the function can be used for several games in
  // a row.
  const size_t shown = game.sim.messages().size();
  // After Yes a new deal sets the pairs back to zero, so this sum alone would not stop the loop.
  // The limit of 1000 turns keeps a game that makes no progress from running for ever.
  for (int turns = 0; game.form.You_pairs + game.form.Com_pairs < 26 && turns < 1000; ++turns) {
    const std::string strip = test::strip_text(game.form);
    const auto first = strip.find('.');
    const auto second = strip.find('.', first + 1);
    // Covers a strip without any face-down card too: first is then npos, first + 1 wraps to 0, and
    // the second search finds nothing either.
    ASSERT_NE(second, std::string::npos) << strip;
    game.click_slot(static_cast<int>(first));
    game.click_slot(static_cast<int>(second));
    // Two more boxes, the result and the question, mean that the game is over, whether the player
    // or the computer took the last pair.
    if (game.sim.messages().size() >= shown + 2) return;  // the game is over
  }
}

TEST_F(Record, WholeGamesFromTheDealToTheQuestion) {
  // Set before the start so that the generator begins from a fixed value and the same cards come
  // up in each run.
  game.sim.seed_value = 7;
  start();
  game.form.New_deal();  // a shuffled deck again, from the seeded generator
  game.form.Draw_strip();
  game.sim.answer_message_box(forms::vbOK);
  game.sim.answer_message_box(forms::vbYes);
  play_to_the_end(game);
  ASSERT_EQ(game.sim.messages().size(), 2u);
  // The record was empty before, so after one game the best count is the player's own number of
  // pairs. The result text must then read that number against 26 minus it.
  const int32_t you = game.form.Max_pairs;
  EXPECT_EQ(test::strip_text(game.form), std::string(52, '.')) << "Yes dealt a new game";
  EXPECT_EQ(game.form.Win_count + game.form.Lose_count + game.form.Draw_count, 1);
  const std::string result = game.sim.messages()[0].box.prompt;
  EXPECT_EQ(result.substr(0, result.find("で")), std::to_string(you) + ":" + std::to_string(26 - you));

  // A second whole game, answered No, ends the program with both games in the file.
  game.sim.answer_message_box(forms::vbOK);
  game.sim.answer_message_box(forms::vbNo);
  EXPECT_THROW(play_to_the_end(game), ProcessEnded);
  EXPECT_EQ(game.sim.messages().size(), 4u);
  const std::string file = ini();
  // Reads the number after "KEY="; stoi stops at the line end by itself.
  const auto value = [&file](const std::string& key) {
    const auto at = file.find(key + "=");
    return std::stoi(file.substr(at + key.size() + 1));
  };
  // Who wins depends on the cards, so only the sum of the counters is fixed. The best count can
  // rise in the second game but not fall, hence the comparison with the first.
  EXPECT_EQ(value("KATCHI") + value("MAKE") + value("AIKO"), 2);
  EXPECT_GE(value("MAX"), you);
}

}  // namespace
