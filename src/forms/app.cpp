/*
 * Keeps the list of loaded forms and routes the window system's events to their handlers. An event
 * names a window, which find() turns into a form; a close request then goes through Unload() and a
 * press to OnMouseDown. Load() and Unload() keep forms_ in step with the windows that exist. The
 * list holds plain pointers: the App creates and destroys windows, not the form objects.
 */
#include "forms/app.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "forms/numbers.h"

namespace forms {
// previous_ takes the old current App before the body replaces it, so nested Apps have to be
// destroyed in reverse order for current_ to come back right.
App::App(WindowSystem& system, std::string title)
    : system_(system),
      title_(std::move(title)),
      random_(std::make_unique<MersenneSource>()),
      previous_(current_) {
  current_ = this;
  system_.set_handlers({
      .press = [this](const MousePress& press) { on_press(press); },
      .close =
          [this](const CloseRequest& request) {
            if (Form* form = find(request.window)) Unload(*form, vbFormControlMenu);
          },
      .desktop_changed = [this] { on_desktop_change(); },
  });
}

App::~App() {
  // Forms outlive nothing of ours: close what is still open without running handlers.
  for (Form* form : forms_) form->destroy_window(system_);
  forms_.clear();
  // The handlers capture this, so the window system must drop them before the App is gone.
  system_.set_handlers({});
  current_ = previous_;
}

void App::no_current_app() { throw std::logic_error("no forms App is running"); }

void App::Run(Form& startup) {
  Load(startup);
  startup.Show();
  system_.run();
}

void App::Load(Form& form) {
  if (form.loaded()) return;
  form.create_window(system_);
  // Listed before OnLoad runs, so that the handler can already unload the form.
  forms_.push_back(&form);
  if (form.OnLoad) form.OnLoad();
}

void App::forget(Form& form) {
  form.destroy_window(system_);
  std::erase(forms_, &form);
}

void App::Unload(Form& form, int16_t unload_mode) {
  if (!form.loaded() || form.closing_) return;
  // While the handler runs, a nested Unload() of this form returns at once; two forms whose
  // handlers unload each other would otherwise recurse without end. The mark is cleared before
  // cancel is looked at, so a refused close can be tried again later.
  form.closing_ = true;
  int16_t cancel = 0;
  if (form.OnQueryUnload) form.OnQueryUnload(cancel, unload_mode);
  form.closing_ = false;
  if (cancel != 0 || !form.loaded()) return;
  form.destroy_window(system_);
  std::erase(forms_, &form);
}

void App::End() {
  system_.end_process();
  std::abort();  // a window system whose end returns has broken its contract
}

int32_t App::ScreenWidth() const {
  const ScreenInfo& s = system_.screen();
  // Pixels times twips per pixel: 1920 pixels at 15 twips each give 28800.
  return round_to_int32(s.geometry.width() * s.twips_per_pixel_x);
}

int32_t App::ScreenHeight() const {
  const ScreenInfo& s = system_.screen();
  return round_to_int32(s.geometry.height() * s.twips_per_pixel_y);
}

MsgBoxResult App::MsgBox(const std::string& prompt, MsgBoxStyle buttons) {
  return system_.message_box({.prompt = prompt, .title = title_, .buttons = buttons});
}

void App::PopupMenu(Form& owner, MenuItem& menu) {
  MenuItem* chosen = system_.popup_menu(owner.hwnd(), menu);
  if (chosen != nullptr && chosen->OnClick) chosen->OnClick();
}

void App::ShowModal(Form& form) {
  Load(form);
  if (!form.loaded()) return;  // its Load closed it again
  form.place_for_showing();
  form.visible_ = true;
  system_.run_modal(form.hwnd());
}

void App::Randomize() { random_->seed(system_.clock_seed()); }
double App::Rnd() { return random_->next(); }

Form* App::find(WindowId window) const {
  const auto it =
      std::find_if(forms_.begin(), forms_.end(), [window](const Form* f) { return f->hwnd() == window; });
  return it == forms_.end() ? nullptr : *it;
}

void App::on_desktop_change() {
  // A copy: a handler may load or unload forms.
  const std::vector<Form*> loaded = forms_;
  // loaded() is asked at each step because an earlier handler may have unloaded a form that is
  // still in the copy.
  for (Form* form : loaded)
    if (form->loaded() && form->OnDesktopChange) form->OnDesktopChange();
}

void App::on_press(const MousePress& press) {
  Form* form = find(press.window);
  if (form == nullptr || !form->OnMouseDown) return;
  // Handlers get the position in twips, while the press arrives in pixels: x = 10 at 15 twips per
  // pixel becomes 150.
  form->OnMouseDown(press.button, press.shift, static_cast<float>(press.x * TwipsPerPixelX()),
                    static_cast<float>(press.y * TwipsPerPixelY()));
}

}  // namespace forms
