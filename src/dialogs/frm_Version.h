#pragma once
// The version dialog: the program's name, version, a credit line and its icon. It stays
// above every other window while it is open.

#include "forms/form.h"

class frm_Version : public forms::Form {
 public:
  frm_Version();

 private:
  void Form_Load();
  void Command1_Click();
};
