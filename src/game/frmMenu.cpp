#include "game/frmMenu.h"

frmMenu::frmMenu() : forms::Form("frmMenu", {.caption = "frmMenu"}) {
  mpop.add(senka);
  mpop.add(kako);
  kako.add(m_kachi);
  kako.add(m_max);
  mpop.add(sep002);
  mpop.add(mver);
  mpop.add(sep001);
  mpop.add(mend);
}
