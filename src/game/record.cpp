// The end of a game and the player's record, kept in the profile file.

#include <limits>
#include <string>

#include "forms/app.h"
#include "forms/numbers.h"
#include "game/Form1.h"
#include "game/record_faults.h"
#include "rgn/mod_RGN_UserFunction.h"

using namespace mod_RGN_UserFunction;

namespace {

int32_t read_count(const char* key, bool& unreadable) {
  return forms::round_to_int32(forms::Val(RGN_ReadIni(kRecordSection, key, &unreadable)));
}

// A counter at the top of its range stays there.
int32_t one_more(int32_t count) { return count == std::numeric_limits<int32_t>::max() ? count : count + 1; }

std::string text(double number) { return forms::number_text(number); }

// The whole percentage, rounded down, in integers: a quotient in floating point times 100
// can fall just below a whole number (29 of 50 would show 57).
int64_t percent_rounded_down(int64_t part, int64_t whole) {
  const int64_t scaled = part * 100;
  const int64_t quotient = scaled / whole;
  return quotient - (scaled % whole != 0 && (scaled < 0) != (whole < 0));
}

}  // namespace

void Form1::Show_record_fault(int error) {
  menu_.m_hozon.Visible = error != 0;
  if (error != 0)
    menu_.m_hozon.Caption = std::string("戦歴を保存できませんでした（") + record_fault_words(error) + "）";
}

void Form1::Load_record() {
  bool unreadable = false;
  Win_count = read_count("KATCHI", unreadable);
  // Each read of a file that stays unreadable waits its retries out: once is enough.
  if (!unreadable) Lose_count = read_count(kLossesKey, unreadable);
  if (!unreadable) Draw_count = read_count("AIKO", unreadable);
  if (!unreadable) Max_pairs = read_count("MAX", unreadable);
  if (!unreadable) return;
  // What was read of it is not the record: the counters start empty and are not stored.
  Win_count = Lose_count = Draw_count = Max_pairs = 0;
  record_unreadable_ = true;
  Show_record_fault(kRecordUnreadable);
}

void Form1::Show_record() {
  // The rate counts every finished game, draws included.
  const int64_t games = int64_t{Win_count} + Lose_count + Draw_count;
  const int64_t rate = games > 0 ? percent_rounded_down(Win_count, games) : 0;
  menu_.use();
  menu_.m_kachi.Caption = text(Win_count) + "勝" + text(Lose_count) + "負" + text(Draw_count) +
                          "引き分け 勝率" + text(static_cast<double>(rate)) + "％";
  menu_.m_max.Caption = "最大獲得組数：" + text(Max_pairs) + "組";
}

void Form1::Game_over() {
  forms::App& app = forms::App::current();
  const std::string score = text(You_pairs) + ":" + text(Com_pairs);
  if (You_pairs > Com_pairs) {
    app.MsgBox(score + "であなたの勝ちです", forms::vbOKOnly);
    Win_count = one_more(Win_count);
  }
  if (You_pairs < Com_pairs) {
    app.MsgBox(score + "であなたの負けです", forms::vbOKOnly);
    Lose_count = one_more(Lose_count);
  }
  if (You_pairs == Com_pairs) {
    app.MsgBox(score + "で引き分けです", forms::vbOKOnly);
    Draw_count = one_more(Draw_count);
  }
  if (You_pairs > static_cast<float>(Max_pairs)) Max_pairs = forms::round_to_int32(You_pairs);

  // The menu must not pass off as stored what is not: one key unstored is a record
  // unstored, and the game's first failure tells why. A record that could not be read is
  // not overwritten with these counts.
  int fault = record_unreadable_ ? kRecordUnreadable : 0;
  const auto store = [&fault, this](const char* key, int32_t count) {
    if (record_unreadable_) return;
    const int error = RGN_WriteIni(kRecordSection, key, text(count));
    if (fault == 0) fault = error;
  };
  store("KATCHI", Win_count);
  store(kLossesKey, Lose_count);
  store("AIKO", Draw_count);
  store("MAX", Max_pairs);
  Show_record();
  Show_record_fault(fault);

  if (app.MsgBox("もう一度遊びますか？", forms::vbYesNo) == forms::vbYes) {
    New_deal();
    Draw_strip();
    return;
  }
  app.Unload(*this);  // its close handler ends the program
}
