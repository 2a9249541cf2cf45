/*
 * Assembles the popup's tree, with the record lines nested under kako.
 */
#include "game/frmMenu.h"

frmMenu::frmMenu() : forms::Form("frmMenu", {.caption = "frmMenu"}) {
  mpop.add(senka);
  mpop.add(kako);
  kako.add(m_kachi);
  kako.add(m_max);
  kako.add(m_hozon);
  // Must start false: Show_record_fault returns early once this is visible.
  m_hozon.Visible = false;
  m_hozon.Enabled = false;
  mpop.add(sep002);
  mpop.add(mver);
  mpop.add(sep001);
  mpop.add(mend);
}
