/*
 * Passes both forms by reference to two attach functions, close handlers first.
 */
#include "dialogs/attach.h"

#include "dialogs/close_handling.h"
#include "dialogs/menu_commands.h"

namespace dialogs {

void attach_to(Form1& form1, frmMenu& menu) {
  attach_close_handlers(form1, menu);
  attach_menu_commands(form1, menu);
}

}  // namespace dialogs
