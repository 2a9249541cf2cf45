#include "dialogs/frm_Version.h"

#include "assets/pictures.h"
#include "forms/app.h"
#include "win32/gdi.h"
#include "win32/user.h"

namespace {

using forms::ControlSpec;
using Kind = forms::ControlSpec::Kind;

ControlSpec label(std::string name, std::string caption, QRect twips, forms::FontSpec font = {}) {
  return {.kind = Kind::Label,
          .name = std::move(name),
          .caption = std::move(caption),
          .rect = twips,
          .font = std::move(font)};
}

// The end points are in twips, but width is not: Form::create_window scales rect and line and
// passes line_width on as it stands.
ControlSpec line(std::string name, QLine twips, win32::COLORREF colour, int width) {
  return {.kind = Kind::Line,
          .name = std::move(name),
          .line = twips,
          .line_width = width,
          .colour = win32::to_qcolor(colour)};
}

constexpr win32::COLORREF kWhite = 0x00FFFFFF;
constexpr win32::COLORREF kWindowText = win32::kSystemColourFlag | win32::COLOR_WINDOWTEXT;

forms::FormDesign version_design(const std::function<void()>& ok) {
  forms::FormDesign design{
      .caption = "バージョン情報",
      .border = forms::Border::FixedDialog,
      .show_in_taskbar = false,
      .width = 3945,
      .height = 1125,
      .center_on_screen = true,
      .icon = QImage(assets::icon_xpm()),
      // The credit line's label runs 2 pixels past the inner area's bottom, and its text starts
      // at its top: the classic dialog face at 8 points keeps the descenders inside at every
      // scale (at 9 points they are cut off).
      .font = {.families = {"Microsoft Sans Serif", "Liberation Sans", "DejaVu Sans", "sans-serif"},
               .point_size = 8},
  };
  design.controls = {
      {.kind = Kind::Button,
       .name = "Command1",
       .caption = "OK",
       .rect = QRect(3075, 120, 795, 345),
       .is_default = true,
       .on_click = ok},
      label("Label3", "Nabelo", QRect(840, 240, 2175, 285),
            {.families = {"ＭＳ Ｐ明朝", "Noto Serif CJK JP", "IPAMincho", "serif"},
             .point_size = 8.25,
             .bold = true,
             .serif = true}),
      label("Label2", "Version 1.0.0", QRect(1515, 525, 1515, 285),
            {.families = {"Times New Roman", "Liberation Serif", "serif"},
             .point_size = 9.75,
             .bold = true,
             .serif = true}),
      // A white line with a dark one of width 2 just below it, across the whole width.
      line("Line1(2)", QLine(-135, 870, 10330, 870), kWhite, 1),
      line("Line1(3)", QLine(-45, 885, 10330, 885), kWindowText, 2),
      line("Line1(4)", QLine(-60, 870, 10330, 870), kWhite, 1),
      label("Label1", "© 2026 Nabelo developers", QRect(780, 930, 2775, 225)),
      {.kind = Kind::Image,
       .name = "Image1",
       .rect = QRect(180, 240, 480, 480),
       .picture = QImage(assets::icon_xpm())},
  };
  return design;
}

}  // namespace

// The lambda captures this before the base is built, which works because it is only stored here
// and first called on a click.
frm_Version::frm_Version() : forms::Form("frm_Version", version_design([this] { Command1_Click(); })) {
  OnLoad = [this] { Form_Load(); };
}

// Needs the window to exist: App::Load calls it after create_window, when hwnd() is no longer 0.
void frm_Version::Form_Load() {
  // Topmost, keeping its place and size.
  win32::SetWindowPos(hwnd(), win32::HWND_TOPMOST, 0, 0, 0, 0, win32::SWP_NOMOVE | win32::SWP_NOSIZE);
}

void frm_Version::Command1_Click() { forms::App::current().Unload(*this); }
