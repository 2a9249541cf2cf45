#pragma once
// A menu tree owned by a form, as the forms toolkit has it: named items with settable
// captions, a caption "-" being a separator.

#include <functional>
#include <string>
#include <vector>

namespace forms {

class MenuItem {
 public:
  MenuItem(std::string name, std::string caption) : Name(std::move(name)), Caption(std::move(caption)) {}
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;

  bool is_separator() const { return Caption == "-"; }
  // Items are owned by the form; the tree only refers to them.
  void add(MenuItem& child) { items.push_back(&child); }

  const std::string Name;
  std::string Caption;
  bool Enabled = true;
  bool Visible = true;
  std::vector<MenuItem*> items;
  std::function<void()> OnClick;
};

}  // namespace forms
