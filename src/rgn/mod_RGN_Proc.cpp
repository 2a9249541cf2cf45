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

// The record as bytes to hand over, or null for a record whose header claims more
// rectangles than it holds.
template <class Record>
const win32::RGNDATA* checked(const Record& record, win32::DWORD& size) {
  size = record.rdh.dwSize + record.rdh.nRgnSize;
  // Both parts are tested on their own as well, because their 32-bit sum could wrap round to a
  // small number. A one-rectangle record gives 32 + 16 = 48 bytes.
  if (record.rdh.dwSize > sizeof(Record) || record.rdh.nRgnSize > sizeof(Record) || size > sizeof(Record))
    return nullptr;
  return reinterpret_cast<const win32::RGNDATA*>(&record);
}

}  // namespace

win32::HRGN pending_region(const std::string& state) {
  return static_cast<win32::HRGN>(forms::round_to_int32(forms::Val(before_comma(state))));
}

double canvas_mode(const std::string& state) { return forms::Val(after_comma(state)); }

namespace {

// Every shape's region, made from its record once, when the table is filled, and placed by
// offset at every draw; one that cannot be made stays invalid. At a density other than 1
// they are made again, once, in device pixels, scaled as the pictures are.
struct PreparedShapes {
  double density = 1;
  std::array<win32::PreparedRegion, kTableSize + kUserTableSize> regions;
};
PreparedShapes g_prepared;

// A copy of the record with its rectangles in device pixels of the scaled picture.
template <class Record>
Record scaled_record(const Record& record, const PictureScale& scale) {
  Record out = record;
  const auto count = std::min<size_t>(record.rdh.nCount, std::size(record.Buffer));
  for (size_t i = 0; i < count; ++i) {
    const win32::RECT& r = record.Buffer[i];
    out.Buffer[i] = {scale.x(r.left), scale.y(r.top), scale.x(r.right), scale.y(r.bottom)};
  }
  const win32::RECT& b = record.rdh.rcBound;
  out.rdh.rcBound = {scale.x(b.left), scale.y(b.top), scale.x(b.right), scale.y(b.bottom)};
  return out;
}

[[gnu::noinline]] void prepare_shapes(double density) {
  static constexpr win32::XFORM kIdentity{1, 0, 0, 1, 0, 0};
  const PictureScale scale(density);
  g_prepared.density = density;
  for (int n = 0; n < kTableSize + kUserTableSize; ++n) {
    const int32_t shape = n < kTableSize ? n : kFirstUserShape + n - kTableSize;
    win32::DWORD size = 0;
    win32::HRGN region = 0;
    if (shape < kTableSize) {
      const RGN_Shape record = scaled_record(RGN_Table[shape], scale);
      if (const win32::RGNDATA* data = checked(record, size))
        region = win32::ExtCreateRegion(&kIdentity, size, data);
    } else {
      const RGN_UserShape record = scaled_record(RGN_UserTable[shape - kFirstUserShape], scale);
      if (const win32::RGNDATA* data = checked(record, size))
        region = win32::ExtCreateRegion(&kIdentity, size, data);
    }
    g_prepared.regions[n] = win32::PreparedRegion(region);
    win32::DeleteObject(region);
  }
}

const win32::PreparedRegion* prepared(int32_t shape, double density) {
  if (density != g_prepared.density) prepare_shapes(density);
  if (shape >= kFirstUserShape && shape < kFirstUserShape + kUserTableSize)
    return &g_prepared.regions[kTableSize + shape - kFirstUserShape];
  if (shape >= 0 && shape < kTableSize) return &g_prepared.regions[shape];
  return nullptr;
}

// The state in the canvas's Tag, read from its text the first time.
forms::CanvasState& state_of(forms::Form& canvas) {
  return canvas.Tag.canvas_state([](const std::string& text) {
    forms::CanvasState state;
    state.handle = static_cast<int32_t>(pending_region(text));
    state.mode = canvas_mode(text);
    state.mode_text = after_comma(text);
    return state;
  });
}

}  // namespace

void RGN_Init(forms::Form& canvas, double mode, int32_t width, int32_t height) {
  if (RGN_Loaded != -1) {
    RGN_LoadTable();
    prepare_shapes(forms::App::current().system().device_pixel_ratio());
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

// Each step of a draw compiles into it: they run for every shape of every frame.
[[gnu::flatten]] void RGN_Draw(double shape, forms::Form& canvas, double& x, double& y,
                               std::optional<win32::COLORREF> colour) {
  const auto units = mod_RGN_UserFunction::Units::of_screen();
  x = units.twips_x(units.pixels_x(x));
  y = units.twips_y(units.pixels_y(y));
  // Worked out once for every region of the shape.
  const Placement at = placement(units.pixels_x(x), units.pixels_y(y));
  forms::CanvasState& state = state_of(canvas);
  const auto previous = static_cast<win32::HRGN>(state.handle);
  const win32::HRGN pending = RGN_AddShape(previous, shape, at);
  const double mode = state.mode;
  if (mode == kPicture || mode == kPictureThenFill) {
    if (previous == 0) canvas.Cls();  // the first shape of a frame
    RGN_PaintShape(shape, canvas, x, y, at);
  }
  state.handle = static_cast<int32_t>(pending);
  if (!state.mode_text_shortest) {
    state.mode_text = forms::number_text(mode);
    state.mode_text_shortest = true;
  }
  if (mode == kPictureThenFill) {
    const win32::LOGBRUSH logbrush{
        .lbStyle = win32::BS_SOLID, .lbColor = colour.value_or(canvas.BackColor), .lbHatch = 0};
    const win32::HBRUSH brush = win32::CreateBrushIndirect(&logbrush);
    const win32::HGDIOBJ old_brush = win32::SelectObject(canvas.hdc(), brush);
    const win32::HRGN region = RGN_MakeShape(shape, at);
    win32::FillRgn(canvas.hdc(), region, brush);
    win32::SelectObject(canvas.hdc(), old_brush);
    win32::DeleteObject(brush);
    win32::DeleteObject(region);
    canvas.changed();
  }
}

void RGN_Apply(forms::Form& canvas) {
  forms::CanvasState& state = state_of(canvas);
  const auto pending = static_cast<win32::HRGN>(state.handle);
  win32::SetWindowRgn(canvas.hwnd(), pending, win32::TRUE);
  state.handle = 0;
  forms::App::current().DoEvents();
}

Placement placement(int32_t x, int32_t y) {
  const double density = forms::App::current().system().device_pixel_ratio();
  // Where the picture is placed: in device pixels, whole at each density.
  return {forms::device_origin(x, density), forms::device_origin(y, density), density};
}

namespace {

[[gnu::noinline]] void region_failure() {
  forms::App& app = forms::App::current();
  app.MsgBox(kRegionFailure, forms::vbOKOnly);
  app.End();
}

}  // namespace

win32::HRGN RGN_MakeShape(double shape, const Placement& at) {
  const win32::PreparedRegion* record = prepared(forms::round_to_int32(shape), at.density);
  const win32::HRGN region = record == nullptr ? 0 : win32::CreatePlacedRgn(*record, at.x, at.y);
  if (region == 0) region_failure();
  return region;
}

win32::HRGN RGN_AddShape(win32::HRGN previous, double shape, const Placement& at) {
  const win32::HRGN region = RGN_MakeShape(shape, at);
  if (previous != 0) {
    win32::CombineRgn(region, previous, region, win32::RGN_OR);
    win32::DeleteObject(previous);
  }
  return region;
}

void RGN_PaintShape(double shape, forms::Form& canvas, double x, double y, const Placement& at) {
  const win32::HRGN clip = RGN_MakeShape(shape, at);
  win32::SelectClipRgn(canvas.hdc(), clip);
  frm_RGN_Picture& pictures = frm_RGN_Picture::instance();
  if (!pictures.loaded()) pictures.use();  // loaded, hidden, at the first painting
  if (const forms::Picture* picture = pictures.pPicture(forms::round_to_int32(shape)))
    canvas.PaintPicture(*picture, static_cast<float>(x), static_cast<float>(y), win32::SRCCOPY);
  win32::SelectClipRgn(canvas.hdc(), 0);
  win32::DeleteObject(clip);
}

// Run-time helpers: waits, closing forms, the profile file.

void RGN_Wait(double ms) {
  forms::App::current().DoEvents();
  // A negative wait becomes 0; cast to the unsigned DWORD, -1 would be 4294967295, an endless
  // sleep.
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
