#include "dialogs/attach.h"

#include "dialogs/close_handling.h"

namespace dialogs {

void attach_to(Form1& form1, frmMenu& menu) { attach_close_handlers(form1, menu); }

}  // namespace dialogs
