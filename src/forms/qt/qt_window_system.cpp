#include "forms/qt/qt_window_system.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <chrono>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdio>
#include <thread>

#include "forms/menu.h"
#include "forms/qt/desktop_paths.h"
#include "forms/qt/desktop_watch.h"
#include "forms/qt/form_widget.h"
#include "forms/qt/x11.h"

namespace forms::qt {
namespace {

// Yes/No boxes give no answer to Esc or the close button, as on the desktop they
// imitate; an OK box closes either way.
class MessageBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;
  bool yes_no = false;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (yes_no && event->key() == Qt::Key_Escape) return;
    QMessageBox::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent* event) override {
    if (yes_no && result() == 0) {
      event->ignore();
      return;
    }
    QMessageBox::closeEvent(event);
  }
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    fixed_dialog_frame(*this, !yes_no);
  }
  bool event(QEvent* event) override {
    keep_from_minimising(*this, *event);  // a box has no taskbar button
    return QMessageBox::event(event);
  }
};

// Buttons of message boxes show their words only. A box's row of buttons asks the style
// before it makes them, and is told to make no icon: the first box would otherwise read the
// icon theme from disk for icons it never shows. Asked by anyone else (a button sizing
// itself), the style answers as the desktop's does, so the buttons keep their width.
class WordsOnlyButtons final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* answer) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons &&
        qobject_cast<const QDialogButtonBox*>(widget) != nullptr)
      return 0;
    return QProxyStyle::styleHint(hint, option, widget, answer);
  }
};

// Items are chosen with the left button and the keyboard only: on X11 a plain menu also
// takes a right-button release on an item as a choice.
class LeftButtonMenu final : public QMenu {
 public:
  using QMenu::QMenu;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) QMenu::mouseReleaseEvent(event);
  }
};

void build_menu(QMenu& menu, MenuItem& item, std::map<QAction*, MenuItem*>& actions) {
  for (MenuItem* child : item.items) {
    if (!child->Visible) continue;
    if (child->is_separator()) {
      menu.addSeparator();
    } else if (!child->items.empty()) {
      auto* sub = new LeftButtonMenu(QString::fromStdString(child->Caption), &menu);
      menu.addMenu(sub);
      sub->setEnabled(child->Enabled);
      build_menu(*sub, *child, actions);
    } else {
      QAction* action = menu.addAction(QString::fromStdString(child->Caption));
      action->setEnabled(child->Enabled);
      actions[action] = child;
    }
  }
}

// The fonts' list is read from the system once per process, at the first text: a search of
// the configuration and of every installed font, too slow for the first menu or box. Read
// here off the GUI thread, it is what those share with it without holding a font open:
// a face read here would stay in the peak memory, and a thread's faces serve that thread
// alone.
std::thread read_font_list() {
  return std::thread([] {
    (void)QFontDatabase::families();
    // What the reading needed on the way is free again: handed back to the system.
#ifdef __GLIBC__
    malloc_trim(0);
#endif
  });
}

}  // namespace

QtWindowSystem::QtWindowSystem()
    : WindowSystem(&screen_), desktop_watch_(std::make_unique<DesktopWatch>([this] {
        // A pause handles no event of the program's: the change waits for its end, and until
        // then the program draws by the screen it knows, in the place it knows.
        if (pausing_)
          desktop_change_waits_ = true;
        else
          tell_desktop_changed();
      })) {
  QApplication::setQuitOnLastWindowClosed(false);
  if (translator_.load(QLocale(), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&translator_);
  // Qt's cache of drawn pictures flushes on a timer half a minute after each use, waking the
  // program then; without it the style draws the few menus and boxes anew.
  QPixmapCache::setCacheLimit(0);
  QApplication::setStyle(new WordsOnlyButtons(QApplication::style()->name()));
  read_screen();
  // Every event loop, the program's own and each nested one, shows what changed before it
  // waits: a change needs no event of its own to reach the screen.
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                   &before_waiting_, [this] { show_pending(); });
}

QtWindowSystem::~QtWindowSystem() {
  if (font_list_.joinable()) font_list_.join();
}

FormWidget* QtWindowSystem::widget(WindowId window) const {
  const auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : it->second.get();
}

WindowId QtWindowSystem::create_window(const WindowSpec& design, BackBuffer* back_buffer) {
  const WindowId id = next_id_++;
  auto w = std::make_unique<FormWidget>(id, design, back_buffer, &handlers_);
  windows_[id] = std::move(w);
  return id;
}

void QtWindowSystem::destroy_window(WindowId window) {
  const auto it = windows_.find(window);
  if (it == windows_.end()) return;
  FormWidget* w = it->second.release();
  windows_.erase(it);
  w->hide();
  // Deleted once control is back in the loop: the window may be closing from inside
  // one of its own handlers.
  w->deleteLater();
}

void QtWindowSystem::set_geometry(WindowId window, const QRect& pixels) {
  if (FormWidget* w = widget(window)) w->place(pixels);
}

void QtWindowSystem::set_visible(WindowId window, bool visible) {
  FormWidget* w = widget(window);
  if (w == nullptr) return;
  w->setVisible(visible);
  if (visible && !w->in_taskbar()) keep_skipping_taskbar(*w);
  flush_display();
}

void QtWindowSystem::set_topmost(WindowId window) {
  if (FormWidget* w = widget(window)) {
    const bool was_visible = w->isVisible();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, true);  // re-creates nothing visible: shown again below
    if (was_visible) w->show();
  }
}

void QtWindowSystem::set_shape(WindowId window, std::optional<QRegion> shape) {
  FormWidget* w = widget(window);
  if (w == nullptr) return;
  if (!shape) {
    w->set_outline(QRegion());
    return;
  }
  // Asked once: the answer costs a round trip to the display server.
  if (!shape_checked_) {
    shape_checked_ = true;
    if (!can_shape_windows())
      std::fprintf(stderr, "nabelo: this display cannot shape windows; the strip shows as a rectangle\n");
  }
  // An empty region would mean "no mask" to Qt: keep the window invisible instead with
  // one pixel outside it.
  w->set_outline(shape->isEmpty() ? QRegion(0, -1, 1, 1) : *shape);
}

void QtWindowSystem::invalidate(WindowId window) {
  if (FormWidget* w = widget(window)) {
    w->mark_changed();
    changes_pending_ = true;
  }
}

void QtWindowSystem::show_pending() {
  if (!changes_pending_) return;
  changes_pending_ = false;
  for (const auto& [id, w] : windows_)
    if (w->change_pending()) w->show_changes();
  flush_display();
}

void QtWindowSystem::repaint_now(WindowId window) {
  if (FormWidget* w = widget(window)) w->show_changes();
  flush_display();
}

void QtWindowSystem::process_events() {
  show_pending();
  flush_display();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  flush_display();
}

void QtWindowSystem::sleep_ms(int32_t ms) {
  flush_display();
  if (ms <= 0) return;
  // Input waits for the next processing of events, as in a plain sleep. What the display
  // asks of the windows is answered meanwhile: a window manager reshapes its frame after
  // the outline grows, and only then may the uncovered pixels be drawn, so the expose that
  // follows must not wait for the end of the pause.
  QEventLoop pause;
  QTimer::singleShot(ms, Qt::PreciseTimer, &pause, &QEventLoop::quit);
  pausing_ = true;
  pause.exec(QEventLoop::ExcludeUserInputEvents);
  pausing_ = false;
  flush_display();
  // Right after the pause, before the caller draws again: its next frame is already on the
  // new desktop, in the new place.
  if (desktop_change_waits_) {
    desktop_change_waits_ = false;
    tell_desktop_changed();
  }
}

void QtWindowSystem::tell_desktop_changed() {
  read_screen();  // what the toolkit is told of the screen is the primary screen's
  if (handlers_.desktop_changed) handlers_.desktop_changed();
}

void QtWindowSystem::run() {
  // The strip is on the screen; the thread ends well before a player's first menu.
  font_list_ = read_font_list();
  QApplication::exec();
}

void QtWindowSystem::end_process() {
  if (before_end) before_end();
  flush_display();
  std::fflush(nullptr);
  std::_Exit(0);
}

MsgBoxResult QtWindowSystem::message_box(const MessageBoxSpec& message) {
  MessageBox box;
  box.setIcon(QMessageBox::NoIcon);
  box.setWindowTitle(QString::fromStdString(message.title));
  box.setText(QString::fromStdString(message.prompt));
  if (message.buttons == vbYesNo) {
    box.yes_no = true;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setWindowFlags((box.windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                       ~Qt::WindowCloseButtonHint);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  own_by(box, owner_for(&box));
  const int answer = box.exec();
  if (message.buttons == vbYesNo) return answer == QMessageBox::Yes ? vbYes : vbNo;
  return vbOK;
}

MenuItem* QtWindowSystem::popup_menu(WindowId /*owner*/, MenuItem& root) {
  LeftButtonMenu menu;
  std::map<QAction*, MenuItem*> actions;
  build_menu(menu, root, actions);
  QAction* chosen = menu.exec(QCursor::pos());
  const auto it = actions.find(chosen);
  return it == actions.end() ? nullptr : it->second;
}

void QtWindowSystem::run_modal(WindowId window) {
  QPointer<FormWidget> w = widget(window);
  if (w == nullptr) return;
  w->setWindowModality(Qt::ApplicationModal);
  own_by(*w, owner_for(w));
  w->show();
  if (!w->in_taskbar()) keep_skipping_taskbar(*w);
  // Ends when the form unloads, which hides the window before deleting it.
  while (w != nullptr && w->isVisible()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

QWidget* QtWindowSystem::owner_for(const QWidget* window) const {
  QWidget* strip = nullptr;
  for (const auto& [id, w] : windows_) {
    if (w.get() == window || !w->isVisible()) continue;
    if (w->isModal()) return w.get();
    if (strip == nullptr && !w->framed()) strip = w.get();
  }
  return strip;
}

void QtWindowSystem::own_by(QWidget& window, QWidget* owner) {
  if (owner == nullptr) return;
  window.winId();
  owner->winId();
  // Placed by itself all the same: on the screen's centre, not on its owner's.
  window.windowHandle()->setTransientParent(owner->windowHandle());
}

void QtWindowSystem::read_screen() {
  const QScreen* s = QGuiApplication::primaryScreen();
  const double tpp_x = 1440.0 / s->logicalDotsPerInchX();
  const double tpp_y = 1440.0 / s->logicalDotsPerInchY();
  screen_ = {.geometry = s->geometry(),
             .work_area = s->availableGeometry(),
             .caption_height = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight),
             .twips_per_pixel_x = tpp_x,
             .twips_per_pixel_y = tpp_y,
             .device_pixel_ratio = s->devicePixelRatio()};
}

ExecutableInfo QtWindowSystem::executable() const {
  if (std::optional<ExecutableInfo> named = executable_as_named()) return *named;
  const QFileInfo file(QCoreApplication::applicationFilePath());
  // Qt writes forward slashes, and a drive root "C:/" would gain a second separator.
  return {.folder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString(),
          .name = file.completeBaseName().toStdString(),
          .settings_folder = user_settings_folder(),
          .install_folders = install_folders()};
}

uint64_t QtWindowSystem::clock_seed() {
  return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

}  // namespace forms::qt
