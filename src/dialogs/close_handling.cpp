#include "dialogs/close_handling.h"

#include "forms/app.h"
#include "rgn/mod_RGN_UserFunction.h"

namespace dialogs {
namespace {

// The close is never refused. The form being closed is already marked as closing, so the
// other form's handler, run from here, leaves it alone instead of closing it again.
void close_all_but(const std::string& name) {
  mod_RGN_UserFunction::RGN_UnloadOthers(name);
  forms::App::current().End();
}

}  // namespace

void attach_close_handlers(Form1& form1, frmMenu& menu) {
  form1.OnQueryUnload = [](int16_t& /*Cancel*/, int16_t /*UnloadMode*/) { close_all_but("Form1"); };
  menu.OnQueryUnload = [](int16_t& /*Cancel*/, int16_t /*UnloadMode*/) { close_all_but("frmMenu"); };
}

}  // namespace dialogs
