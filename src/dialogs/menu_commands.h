#pragma once
// The popup menu on a right press, the version command and the quit command.

#include "game/Form1.h"
#include "game/frmMenu.h"

namespace dialogs {

void attach_menu_commands(Form1& form1, frmMenu& menu);

// Quitting while a game is under way asks first and counts a loss in the profile file.
void quit(Form1& form1, frmMenu& menu);

}  // namespace dialogs
