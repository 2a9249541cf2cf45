#pragma once
// Wires the menu commands and the close handlers onto the game's forms.

#include "game/Form1.h"
#include "game/frmMenu.h"

namespace dialogs {

void attach_to(Form1& form1, frmMenu& menu);

}  // namespace dialogs
