#include "dialogs/menu_commands.h"

#include <cmath>

#include "dialogs/frm_Version.h"
#include "forms/app.h"
#include "forms/numbers.h"
#include "rgn/mod_RGN_UserFunction.h"

namespace dialogs {
namespace {

constexpr const char* kQuitQuestion = "Play中の終了は「負け」としてカウントされますが終わりますか？";

void show_version() {
  frm_Version dialog;  // made anew each time, gone when closed
  forms::App::current().ShowModal(dialog);
}

}  // namespace

void quit(Form1& form1, frmMenu& menu) {
  forms::App& app = forms::App::current();
  if (form1.Game_start_f) {
    if (app.MsgBox(kQuitQuestion, forms::vbYesNo) != forms::vbYes) return;
    // The stored count, not the one in memory, and without rounding: "2.5" becomes "3.5".
    // A record that cannot be read is left as it is: its count is not known.
    bool unreadable = form1.record_unreadable();
    double losses = 0;
    if (!unreadable)
      losses = forms::Val(mod_RGN_UserFunction::RGN_ReadIni(kRecordSection, kLossesKey, &unreadable)) + 1;
    // A count too large for any number stays as stored: written as one it would read back as 0.
    if (!unreadable && std::isfinite(losses))
      mod_RGN_UserFunction::RGN_WriteIni(kRecordSection, kLossesKey, forms::number_text(losses));
  }
  app.Unload(form1);  // its close handler already ends the program
  app.Unload(menu);
  app.End();
}

void attach_menu_commands(Form1& form1, frmMenu& menu) {
  form1.on_right_press = [&form1, &menu] { forms::App::current().PopupMenu(form1, menu.mpop); };
  menu.mver.OnClick = [] { show_version(); };
  menu.mend.OnClick = [&form1, &menu] { quit(form1, menu); };
}

}  // namespace dialogs
