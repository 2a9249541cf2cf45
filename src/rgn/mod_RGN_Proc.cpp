#include "rgn/mod_RGN_Proc.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "forms/app.h"
#include "forms/numbers.h"
#include "forms/profile_location.h"
#include "rgn/frm_RGN_Picture.h"
#include "rgn/mod_RGN_Data.h"
#include "rgn/mod_RGN_UserFunction.h"
#include "win32/gdi.h"
#include "win32/profile.h"
#include "win32/user.h"

namespace mod_RGN_Proc {

using namespace mod_RGN_Data;

namespace {

constexpr const char* kRegionFailure = "It failed in reading of region data.";

std::string_view before_comma(std::string_view state) { return state.substr(0, state.find(',')); }

std::string_view after_comma(std::string_view state) {
  const auto comma = state.find(',');
  return comma == std::string_view::npos ? std::string_view() : state.substr(comma + 1);
}

std::string state_text(win32::HRGN handle, std::string_view mode) {
  char text[16];
  const auto end = std::to_chars(text, text + sizeof text, static_cast<int32_t>(handle)).ptr;
  std::string state(text, end);
  state += ',';
  state += mode;
  return state;
}

// Plain digits with an optional minus, at most nine of them, from `from` up to `to`; null
// when the text there is anything else.
const char* plain_number(const char* from, const char* to, int32_t& value) {
  const bool negative = from != to && *from == '-';
  const char* digit = negative ? from + 1 : from;
  const char* end = digit;
  int32_t v = 0;
  for (; end != to && *end >= '0' && *end <= '9' && end - digit < 9; ++end) v = v * 10 + (*end - '0');
  if (end == digit) return nullptr;
  value = negative ? -v : v;
  return end;
}

// The two numbers of a state text, in one pass over a text as the toolkit writes it
// ("123,1"); by the general rule otherwise.
void read_state(const std::string& state, win32::HRGN& handle, double& mode) {
  const char* const end = state.data() + state.size();
  int32_t h = 0, m = 0;
  const char* comma = plain_number(state.data(), end, h);
  if (comma != nullptr && comma != end && *comma == ',' && plain_number(comma + 1, end, m) == end) {
    handle = static_cast<win32::HRGN>(h);
    mode = m;
    return;
  }
  handle = pending_region(state);
  mode = canvas_mode(state);
}

// The state text as RGN_Draw writes it: the handle, a comma, the mode's shortest text.
void write_state(std::string& state, win32::HRGN handle, double mode) {
  char text[32];
  char* end = std::to_chars(text, text + 12, static_cast<int32_t>(handle)).ptr;  // room for any int32_t
  *end++ = ',';
  if (mode >= -2147483648.0 && mode <= 2147483647.0 && mode == static_cast<int32_t>(mode)) {
    end = std::to_chars(end, text + sizeof text, static_cast<int32_t>(mode)).ptr;
    state.assign(text, end);
  } else {
    state.assign(text, end);
    state += forms::number_text(mode);
  }
}

// The record of a shape number as bytes to hand over, or null for a number that names
// no record or a record whose header claims more rectangles than it holds.
template <class Record>
const win32::RGNDATA* checked(const Record& record, win32::DWORD& size) {
  size = record.rdh.dwSize + record.rdh.nRgnSize;
  if (record.rdh.dwSize > sizeof(Record) || record.rdh.nRgnSize > sizeof(Record) || size > sizeof(Record))
    return nullptr;
  return reinterpret_cast<const win32::RGNDATA*>(&record);
}

const win32::RGNDATA* shape_record(int32_t shape, win32::DWORD& size) {
  if (shape >= kFirstUserShape && shape < kFirstUserShape + kUserTableSize)
    return checked(RGN_UserTable[shape - kFirstUserShape], size);
  if (shape >= 0 && shape < kTableSize) return checked(RGN_Table[shape], size);
  return nullptr;
}

}  // namespace

win32::HRGN pending_region(const std::string& state) {
  return static_cast<win32::HRGN>(forms::round_to_int32(forms::Val(before_comma(state))));
}

double canvas_mode(const std::string& state) { return forms::Val(after_comma(state)); }

void RGN_Init(forms::Form& canvas, double mode, int32_t width, int32_t height) {
  if (RGN_Loaded != -1) {
    RGN_LoadTable();
    RGN_Loaded = -1;
  }
  canvas.Tag = "0," + forms::number_text(mode);
  canvas.SetLeft(0);
  canvas.SetTop(0);
  canvas.AutoRedraw = true;
  canvas.SetWidth(width == -1 ? forms::App::current().ScreenWidth() : width);
  canvas.SetHeight(height == -1 ? mod_RGN_UserFunction::RGN_FullHeight() : height);
  canvas.Cls();
}

namespace {

// RGN_MakeShape, RGN_AddShape and RGN_PaintShape with the shape's pixel position worked out
// once by their caller.
win32::HRGN make_shape(double shape, QPoint at) {
  static constexpr win32::XFORM kIdentity{1, 0, 0, 1, 0, 0};
  win32::DWORD size = 0;
  const win32::RGNDATA* record = shape_record(forms::round_to_int32(shape), size);
  const win32::HRGN region = record == nullptr ? 0 : win32::ExtCreateRegion(&kIdentity, size, record);
  if (region == 0) {
    forms::App& app = forms::App::current();
    app.MsgBox(kRegionFailure, forms::vbOKOnly);
    app.End();
  }
  if (at != QPoint()) win32::OffsetRgn(region, at.x(), at.y());
  return region;
}

win32::HRGN add_shape(win32::HRGN previous, double shape, QPoint at) {
  const win32::HRGN region = make_shape(shape, at);
  if (previous != 0) {
    win32::CombineRgn(region, previous, region, win32::RGN_OR);
    win32::DeleteObject(previous);
  }
  return region;
}

void paint_shape(double shape, forms::Form& canvas, double x, double y, QPoint at) {
  const win32::HRGN clip = make_shape(shape, QPoint());
  win32::OffsetRgn(clip, at.x(), at.y());
  win32::SelectClipRgn(canvas.hdc(), clip);
  frm_RGN_Picture& pictures = frm_RGN_Picture::instance();
  if (!pictures.loaded()) pictures.use();  // loaded, hidden, at the first painting
  if (const QImage* picture = pictures.pPicture(forms::round_to_int32(shape)))
    canvas.PaintPicture(*picture, static_cast<float>(x), static_cast<float>(y), win32::SRCCOPY);
  win32::SelectClipRgn(canvas.hdc(), 0);
  win32::DeleteObject(clip);
}

QPoint pixels_of(const mod_RGN_UserFunction::Units& units, double x, double y) {
  return QPoint(units.pixels_x(x), units.pixels_y(y));
}

}  // namespace

void RGN_Draw(double shape, forms::Form& canvas, double& x, double& y,
              std::optional<win32::COLORREF> colour) {
  const auto units = mod_RGN_UserFunction::Units::of_screen();
  const int32_t px = units.pixels_x(x), py = units.pixels_y(y);
  const int32_t snapped_x = units.twips_x(px), snapped_y = units.twips_y(py);
  x = snapped_x;
  y = snapped_y;
  // Where the shape lands: the pixels of the snapped position.
  const QPoint at(units.pixels_x_back(px, snapped_x), units.pixels_y_back(py, snapped_y));
  win32::HRGN previous = 0;
  double mode = 0;
  read_state(canvas.Tag, previous, mode);
  const win32::HRGN pending = add_shape(previous, shape, at);
  if (mode == kPicture || mode == kPictureThenFill) {
    if (previous == 0) canvas.Cls();  // the first shape of a frame
    paint_shape(shape, canvas, x, y, at);
  }
  write_state(canvas.Tag, pending, mode);
  if (mode == kPictureThenFill) {
    const win32::LOGBRUSH logbrush{
        .lbStyle = win32::BS_SOLID, .lbColor = colour.value_or(canvas.BackColor), .lbHatch = 0};
    const win32::HBRUSH brush = win32::CreateBrushIndirect(&logbrush);
    const win32::HGDIOBJ old_brush = win32::SelectObject(canvas.hdc(), brush);
    const win32::HRGN region = make_shape(shape, at);
    win32::FillRgn(canvas.hdc(), region, brush);
    win32::SelectObject(canvas.hdc(), old_brush);
    win32::DeleteObject(brush);
    win32::DeleteObject(region);
    forms::App::current().system().invalidate(canvas.hwnd());
  }
}

void RGN_Apply(forms::Form& canvas) {
  const win32::HRGN pending = pending_region(canvas.Tag);
  win32::SetWindowRgn(canvas.hwnd(), pending, win32::TRUE);
  canvas.Tag = state_text(0, after_comma(canvas.Tag));
  forms::App::current().DoEvents();
}

win32::HRGN RGN_MakeShape(double shape, double x, double y) {
  return make_shape(shape, pixels_of(mod_RGN_UserFunction::Units::of_screen(), x, y));
}

win32::HRGN RGN_AddShape(win32::HRGN previous, double shape, double x, double y) {
  return add_shape(previous, shape, pixels_of(mod_RGN_UserFunction::Units::of_screen(), x, y));
}

void RGN_PaintShape(double shape, forms::Form& canvas, double x, double y) {
  paint_shape(shape, canvas, x, y, pixels_of(mod_RGN_UserFunction::Units::of_screen(), x, y));
}

// Run-time helpers: waits, closing forms, the profile file.

void RGN_Wait(double ms) {
  forms::App::current().DoEvents();
  win32::Sleep(static_cast<win32::DWORD>(std::max(0, forms::round_to_int32(ms))));
}

void RGN_UnloadOthers(const std::string& name) {
  forms::App& app = forms::App::current();
  // A copy: unloading changes the collection, and nested close handlers may unload more.
  const std::vector<forms::Form*> loaded = app.Forms();
  for (forms::Form* form : loaded)
    if (form->Name() != name) app.Unload(*form);
}

std::string profile_path() { return forms::profile_location(forms::App::current().system().executable()); }

std::string RGN_ReadIni(const std::string& section, const std::string& key, bool* unreadable) {
  // An installed copy reads the record found beside it until the user has one of their own.
  std::string path = forms::starting_record(forms::App::current().system().executable());
  if (path.empty()) path = profile_path();
  char buffer[512];
  // A scanner or a sync tool holds a file for moments at a time.
  constexpr int kTries = 10;
  constexpr win32::DWORD kPauseMs = 100;
  for (int tries = 1;; ++tries) {
    std::fill(std::begin(buffer), std::end(buffer), ' ');
    win32::GetPrivateProfileStringA(section.c_str(), key.c_str(), nullptr, buffer, 511, path.c_str());
    if (win32::last_read_failure().empty()) break;
    if (tries == kTries) {
      std::fputs(("nabelo: cannot read " + path + ": " + win32::last_read_failure() + "\n").c_str(), stderr);
      if (unreadable != nullptr) *unreadable = true;
      return {};
    }
    win32::Sleep(kPauseMs);
  }
  const char* end = std::find(std::cbegin(buffer), std::cend(buffer), '\0');
  if (end == std::cend(buffer)) return {};
  std::string value(std::cbegin(buffer), end);
  const auto first = value.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return value.substr(first, value.find_last_not_of(' ') - first + 1);
}

int RGN_WriteIni(const std::string& section, const std::string& key, const std::string& value) {
  const std::string path = profile_path();
  forms::prepare_for_writing(forms::App::current().system().executable(), path);
  if (win32::WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), path.c_str()) ==
      win32::TRUE)
    return 0;
  return win32::last_write_error();
}

}  // namespace mod_RGN_Proc
