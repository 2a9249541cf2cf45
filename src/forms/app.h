#pragma once
// The running forms toolkit: the collection of loaded forms and the process services
// (events, ending, message boxes, popup menus, screen, executable, random numbers).
// One App is current at a time; the toolkit's free-standing services reach it through
// App::current().

#include <memory>
#include <string>
#include <vector>

#include "forms/form.h"
#include "forms/menu.h"
#include "forms/random.h"
#include "forms/window_system.h"

namespace forms {

class App {
 public:
  App(WindowSystem& system, std::string title);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Inline: the toolkit asks for it for every shape it draws.
  static App& current() {
    if (current_ == nullptr) no_current_app();
    return *current_;
  }
  // Null when no App is running.
  static App* current_or_null() { return current_; }
  WindowSystem& system() { return system_; }

  // Loads the startup form, shows it once its Load has returned and runs the message loop.
  void Run(Form& startup);

  void Load(Form& form);
  // Runs QueryUnload first; a form already closing is left alone.
  void Unload(Form& form, int16_t unload_mode = vbFormCode);
  // Drops a form that is going away without running its handlers.
  void forget(Form& form);
  // The loaded forms, in the order they were loaded.
  const std::vector<Form*>& Forms() const { return forms_; }

  void DoEvents() { system_.process_events(); }
  [[noreturn]] void End();

  // The application's title, shown by message boxes.
  const std::string& Title() const { return title_; }
  std::string Path() const { return system_.executable().folder; }
  std::string EXEName() const { return system_.executable().name; }

  int32_t ScreenWidth() const;   // twips
  int32_t ScreenHeight() const;  // twips
  float TwipsPerPixelX() const { return static_cast<float>(system_.twips_per_pixel().x); }
  float TwipsPerPixelY() const { return static_cast<float>(system_.twips_per_pixel().y); }

  MsgBoxResult MsgBox(const std::string& prompt, MsgBoxStyle buttons = vbOKOnly);
  // The chosen item's OnClick has run when this returns.
  void PopupMenu(Form& owner, MenuItem& menu);
  // Returns once the form has been closed.
  void ShowModal(Form& form);

  void Randomize();  // seeds from the clock
  double Rnd();      // 0 <= r < 1
  void set_random_source(std::unique_ptr<RandomSource> source) { random_ = std::move(source); }

 private:
  [[noreturn]] static void no_current_app();
  Form* find(WindowId window) const;
  void on_press(const MousePress& press);
  void on_desktop_change();

  WindowSystem& system_;
  const std::string title_;
  std::vector<Form*> forms_;
  std::unique_ptr<RandomSource> random_;
  App* previous_;
  static inline App* current_ = nullptr;
};

}  // namespace forms
