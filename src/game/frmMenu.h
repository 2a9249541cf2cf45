#pragma once
// The hidden menu form: its only content is the popup menu a right press opens.

#include "forms/form.h"
#include "forms/menu.h"

class frmMenu : public forms::Form {
 public:
  frmMenu();

  forms::MenuItem mpop{"mpop", "mpop"};
  forms::MenuItem senka{"senka", "You：0枚 Com：0枚"};
  forms::MenuItem kako{"kako", "過去の戦歴"};
  forms::MenuItem m_kachi{"m_kachi", "0勝0負0引き分け 勝率0％"};
  forms::MenuItem m_max{"m_max", "最大獲得組数：0組"};
  // Shown, greyed, once a write of the record has failed.
  forms::MenuItem m_hozon{"m_hozon", ""};
  forms::MenuItem sep002{"sep002", "-"};
  forms::MenuItem mver{"mver", "バージョン情報"};
  forms::MenuItem sep001{"sep001", "-"};
  forms::MenuItem mend{"mend", "終了"};
};
