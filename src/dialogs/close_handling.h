#pragma once
// Closing either main form, by any route, closes every other form and ends the program.

#include "game/Form1.h"
#include "game/frmMenu.h"

namespace dialogs {

void attach_close_handlers(Form1& form1, frmMenu& menu);

}  // namespace dialogs
