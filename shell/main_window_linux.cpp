#include "shell/main_window_linux.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "monitor/icon_slot.h"
#include "monitor/texts.h"
#include "shell/poll_thread_linux.h"
#include "shell/status_icons.h"
#include "shell/window_layout.h"

bool CloseRequested = false;
double WindowScale = 1.0;
void (*WindowMenu)(int x, int y) = nullptr;

namespace {

// Room for a window manager's frame and title bar around the client area,
// at scale 1, when deciding whether a scale still fits the screen.
constexpr int FrameAllowanceWidth = 16;
constexpr int FrameAllowanceHeight = 48;

// A layout length at the window's scale. Every length of the layout is even,
// so every step of 0.5 gives whole pixels.
int Scaled(int length) { return static_cast<int>(std::lround(length * WindowScale)); }

Fl_Color Colour(std::uint32_t rgb) { return fl_rgb_color((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// A positive, finite number and nothing else but blanks; 0 for anything else.
double PositiveNumber(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text) return 0;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0' || !std::isfinite(value) || value <= 0) return 0;
  return value;
}

// The server's resource text, read afresh: Xlib keeps only the copy it found
// when the connection was opened, and xrdb may have run since.
std::string ServerResources(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, RootWindow(display, 0), XA_RESOURCE_MANAGER, 0, 1L << 20, False, XA_STRING, &type,
                         &format, &count, &remaining, &data) != Success)
    return {};
  std::string text;
  if (data && type == XA_STRING && format == 8) text.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return text;
}

std::string XftDpi(const std::string& resources) {
  if (resources.empty()) return {};
  XrmInitialize();
  const XrmDatabase database = XrmGetStringDatabase(resources.c_str());
  if (!database) return {};
  char* type = nullptr;
  XrmValue value{};
  std::string dpi;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
    dpi.assign(value.addr, strnlen(value.addr, value.size));
  XrmDestroyDatabase(database);
  return dpi;
}

// A static text: the text starts right at the inner edge of the box, as a
// Win32 static control draws it (FLTK's own label drawing indents it by three
// more pixels), and characters such as '@' are shown as they are.
class TextBox : public Fl_Box {
 public:
  TextBox(Fl_Boxtype kind, int x, int y, int w, int h) : Fl_Box(kind, x, y, w, h, nullptr) {}

 protected:
  void draw() override {
    draw_box();
    if (!label()) return;
    fl_font(labelfont(), labelsize());
    fl_color(labelcolor());
    fl_draw(label(), x() + Fl::box_dx(box()), y() + Fl::box_dy(box()), w() - Fl::box_dw(box()), h() - Fl::box_dh(box()),
            align(), nullptr, 0);
  }
};

// A value field: a thin sunken edge around the button face, the text
// right-aligned and blue inside the 2-pixel margin a Windows client edge
// leaves, at the size that fits it.
class ValueField : public Fl_Box {
 public:
  ValueField(int x, int y, int w, int h) : Fl_Box(FL_NO_BOX, x, y, w, h, nullptr) {}
  Fl_Fontsize TextSize = ControlFontSize;

  int TextWidth() const { return w() - 2 * Scaled(2); }

 protected:
  void draw() override {
    const int edge = std::max(1, static_cast<int>(WindowScale));
    fl_color(Colour(ButtonHighlightColour));
    fl_rectf(x(), y(), w(), h());
    fl_color(Colour(ButtonShadowColour));
    fl_rectf(x(), y(), w() - edge, edge);
    fl_rectf(x(), y(), edge, h() - edge);
    fl_color(FL_BACKGROUND_COLOR);
    fl_rectf(x() + edge, y() + edge, w() - 2 * edge, h() - 2 * edge);
    if (!label()) return;
    const int margin = Scaled(2);
    fl_font(labelfont(), TextSize);
    fl_color(labelcolor());
    fl_draw(label(), x() + margin, y() + margin, w() - 2 * margin, h() - 2 * margin,
            FL_ALIGN_RIGHT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP, nullptr, 0);
  }
};

// The status picture. It paints no background of its own: the window paints
// under it, so the picture's alpha blends over the window's colour.
class ImageView : public Fl_Box {
 public:
  ImageView(int x, int y, int w, int h) : Fl_Box(FL_NO_BOX, x, y, w, h, nullptr) {}
  Fl_RGB_Image* Icon = nullptr;  // not owned: it belongs to its slot

 protected:
  void draw() override {
    if (Icon) Icon->draw(x(), y());
  }
};

// The main window takes the right click for the menu; the window manager
// owns the title bar's.
class MainWindowBox : public Fl_Double_Window {
 public:
  MainWindowBox(int w, int h, const char* title) : Fl_Double_Window(w, h, title) {}

 protected:
  int handle(int event) override {
    if (event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE && WindowMenu) {
      WindowMenu(Fl::event_x(), Fl::event_y());
      return 1;
    }
    return Fl_Double_Window::handle(event);
  }
};

Fl_Double_Window* MainWindow = nullptr;
Fl_Widget* Controls[ControlCount] = {};
ImageView* StatusView = nullptr;
// A scaled window's own paintings of the status pictures, drawn in place of
// the slots' pictures; empty at scale 1.
std::unique_ptr<Fl_RGB_Image> ScaledIcons[IconSlotCount];

const char* ShownLabel(std::int32_t field) {
  const Fl_Widget* control = Controls[field];
  return control && control->label() ? control->label() : "";
}

const char* ShownTooltip() { return StatusView && StatusView->tooltip() ? StatusView->tooltip() : ""; }

// What the poll thread asks the window to show, taken up on the window's
// thread: only that thread touches widgets, and both sides hold FLTK's lock.
// The strings keep their room from poll to poll.
struct WantedView {
  std::string Texts[ControlCount];
  bool HasText[ControlCount] = {};
  std::int32_t Slot = 0;
  bool HasSlot = false;
  std::string Tooltip;
  bool HasTooltip = false;
  bool Changed = false;  // something differs from what the window shows
  bool Posted = false;   // the window's thread has been asked to show it
};
WantedView Wanted;

// The slot on screen; -1 for none yet.
std::int32_t ShownSlot = -1;

void WantValueText(std::int32_t field, const UiChar* text) {
  if (!OnPollThread()) {
    SetValueText(field, text);
    return;
  }
  if (field < 0 || field >= ControlCount) return;
  Wanted.Texts[field] = text ? text : "";
  Wanted.HasText[field] = true;
  if (Wanted.Texts[field] != ShownLabel(field)) Wanted.Changed = true;
}

void WantStatusIcon(std::int32_t slot) {
  if (!OnPollThread()) {
    ShowStatusIcon(slot);
    return;
  }
  Wanted.Slot = slot;
  Wanted.HasSlot = true;
  if (slot != ShownSlot) Wanted.Changed = true;
}

// The window shows the tooltip's text, whatever state it tells.
void WantStatusTooltip(StatusTip, const UiChar* text) {
  if (!OnPollThread()) {
    SetStatusTooltip(text);
    return;
  }
  Wanted.Tooltip = text ? text : "";
  Wanted.HasTooltip = true;
  if (Wanted.Tooltip != ShownTooltip()) Wanted.Changed = true;
}

// After each poll, under the lock: whether to wake the window's thread.
bool TakeWantedView() {
  if (!Wanted.Changed || Wanted.Posted) return false;
  Wanted.Posted = true;
  return true;
}

// On the window's thread: whatever the polls asked for since the last time.
void ShowWantedView(void*) {
  Wanted.Posted = false;
  Wanted.Changed = false;
  for (std::int32_t field = 0; field < ControlCount; ++field) {
    if (!Wanted.HasText[field]) continue;
    Wanted.HasText[field] = false;
    SetValueText(field, Wanted.Texts[field].c_str());
  }
  if (Wanted.HasSlot && Wanted.Slot != ShownSlot) ShowStatusIcon(Wanted.Slot);
  Wanted.HasSlot = false;
  if (Wanted.HasTooltip && Wanted.Tooltip != ShownTooltip()) SetStatusTooltip(Wanted.Tooltip.c_str());
  Wanted.HasTooltip = false;
}

Fl_Fontsize ScaledFontSize(Fl_Fontsize size) { return static_cast<Fl_Fontsize>(std::lround(size * WindowScale)); }

// The full size when the text fits there, else the largest smaller one that
// fits, else the smallest allowed. The floor is the same at every scale:
// small sizes are hinted narrower, so the widest readings need a smaller
// share of the scaled full size than at scale 1.
Fl_Fontsize FittingFontSize(const char* text, int width) {
  for (Fl_Fontsize size = ScaledFontSize(ControlFontSize); size > SmallestValueFontSize; --size) {
    fl_font(ControlFont, size);
    if (fl_width(text) <= width) return size;
  }
  return SmallestValueFontSize;
}

void SetProgramIcon() {
  const std::unique_ptr<Fl_RGB_Image> base{DecodeIconContainer(ProgramIconContainer)};
  if (WindowScale == 1.0) {
    // The window keeps a copy of the picture.
    if (base) MainWindow->icon(base.get());
    return;
  }
  // A scaled desktop picks the size it wants from all of them.
  std::unique_ptr<Fl_RGB_Image> larger[ScaledPictureSetCount];
  const Fl_RGB_Image* icons[1 + ScaledPictureSetCount] = {};
  int count = 0;
  if (base) icons[count++] = base.get();
  for (int i = 0; i < ScaledPictureSetCount; ++i) {
    larger[i].reset(DecodeIconContainer(ScaledPictureSets[i].Program));
    if (larger[i]) icons[count++] = larger[i].get();
  }
  if (count > 0) MainWindow->icons(icons, count);
}

void OnCloseRequest(Fl_Widget*, void*) {
  // FLTK hands Escape to the window callback as if it were a close; the
  // window reacts to no key of its own.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  CloseRequested = true;
}

Fl_Widget* MakeControl(const ControlLayout& c) {
  const int x = Scaled(c.X), y = Scaled(c.Y), w = Scaled(c.Width), h = Scaled(c.Height);
  switch (c.Kind) {
    case ControlKind::Label: {
      auto* label = new TextBox(FL_NO_BOX, x, y, w, h);
      label->label(c.Text);
      label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
      label->labelfont(ControlFont);
      label->labelsize(ScaledFontSize(ControlFontSize));
      label->labelcolor(FL_FOREGROUND_COLOR);
      return label;
    }
    case ControlKind::ValueField: {
      auto* field = new ValueField(x, y, w, h);
      field->copy_label(c.Text);
      field->labelfont(ControlFont);
      field->TextSize = ScaledFontSize(ControlFontSize);
      field->labelcolor(Colour(ValueTextColour));
      return field;
    }
    case ControlKind::ImageView: StatusView = new ImageView(x, y, w, h); return StatusView;
  }
  return nullptr;
}

}  // namespace

const MonitorDisplay MainWindowDisplay = {WantValueText, WantStatusIcon, WantStatusTooltip};

double ChooseWindowScale(const char* xftDpi, const char* gdkScale, int screenWidth, int screenHeight) {
  double wanted = PositiveNumber(gdkScale);
  if (wanted == 0) wanted = PositiveNumber(xftDpi) / LayoutDpi;
  if (wanted == 0) return 1.0;
  const double fits = std::min(static_cast<double>(screenWidth) / (MainClientWidth + FrameAllowanceWidth),
                               static_cast<double>(screenHeight) / (MainClientHeight + FrameAllowanceHeight));
  // Whole and half steps only, so that every length stays a whole pixel.
  const double rounded = std::floor(wanted * 2 + 0.5) / 2;
  return std::max(1.0, std::min(rounded, std::floor(fits * 2) / 2));
}

double ReadDesktopScale() {
  fl_open_display();
  if (!fl_display) return 1.0;
  const std::string dpi = XftDpi(ServerResources(fl_display));
  int x = 0, y = 0, w = 0, h = 0;
  Fl::screen_work_area(x, y, w, h, 0);
  return ChooseWindowScale(dpi.empty() ? nullptr : dpi.c_str(), std::getenv("GDK_SCALE"), w, h);
}

void CreateMainWindow() {
  // The Windows window's plain look: its button face, black text, flat
  // boxes without gradients whatever scheme the desktop names.
  Fl::scheme("none");
  Fl::background((ButtonFaceColour >> 16) & 0xFF, (ButtonFaceColour >> 8) & 0xFF, ButtonFaceColour & 0xFF);
  Fl::foreground(0, 0, 0);
  WindowScale = ReadDesktopScale();
  Fl_Tooltip::size(ScaledFontSize(FL_NORMAL_SIZE));
  if (const PictureSet* set = PictureSetForScale(WindowScale)) {
    for (std::int32_t slot = 0; slot < IconSlotCount; ++slot)
      ScaledIcons[slot].reset(DecodeIconContainer(set->Icons[slot]));
  }

  const int width = Scaled(MainClientWidth), height = Scaled(MainClientHeight);
  MainWindow = new MainWindowBox(width, height, WindowTitleText);
  for (std::int32_t n = 0; n < ControlCount; ++n) Controls[n] = MakeControl(MainControls[n]);
  MainWindow->end();
  MainWindow->callback(OnCloseRequest);
  MainWindow->size_range(width, height, width, height);
  MainWindow->xclass("usb-barometer");
  SetProgramIcon();

  int screenX = 0, screenY = 0, screenW = 0, screenH = 0;
  Fl::screen_xywh(screenX, screenY, screenW, screenH, 0);
  MainWindow->position(screenX + CentredOrigin(screenW, width), screenY + CentredOrigin(screenH, height));
  SetStatusTooltip(StatusTipText(StatusTip::Disconnected));
  MainWindow->show();
}

namespace {

int CreateShownWindow() {
  CreateMainWindow();
  return MainWindow ? 1 : 0;
}

void ArmPollTimer() { StartPolling(TakeWantedView, ShowWantedView); }

void RunEventLoop() {
  while (!CloseRequested) Fl::wait();
  // Nothing polls once the window is going.
  StopPolling();
}

}  // namespace

const ShellWindow MainWindowShell = {CreateShownWindow, ArmPollTimer, RunEventLoop, DestroyMainWindow};

void DestroyMainWindow() {
  // Hides the tip and makes FLTK forget the view before it goes.
  Fl_Tooltip::current(nullptr);
  delete MainWindow;
  MainWindow = nullptr;
  StatusView = nullptr;
  ShownSlot = -1;
  for (Fl_Widget*& control : Controls) control = nullptr;
  for (std::unique_ptr<Fl_RGB_Image>& icon : ScaledIcons) icon.reset();
}

void SetValueText(std::int32_t field, const UiChar* text) {
  if (field < 0 || field >= ControlCount || MainControls[field].Kind != ControlKind::ValueField) return;
  auto* box = static_cast<ValueField*>(Controls[field]);
  if (!box) return;
  const char* shown = text ? text : "";
  // Every poll brings the four texts again; one that did not change is not
  // drawn again, which would cost a round of X requests a second.
  if (std::strcmp(box->label() ? box->label() : "", shown) == 0) return;
  box->copy_label(shown);
  // Each text decides its own size, so a short one after a long one is at
  // full size again.
  box->TextSize = FittingFontSize(shown, box->TextWidth());
  box->redraw();
}

void SetStatusTooltip(const UiChar* text) {
  if (!StatusView) return;
  // Copied: a caller's text may be made anew for each reading.
  StatusView->copy_tooltip(text);
  // A tip on screen shows the new text at once, as if the mouse had just come.
  if (Fl_Tooltip::current() == StatusView)
    Fl_Tooltip::enter_area(StatusView, 0, 0, StatusView->w(), StatusView->h(), StatusView->tooltip());
}

void ShowStatusIcon(std::int32_t slot) {
  if (!StatusView || !MainWindow || slot < 0 || slot >= IconSlotCount) return;
  // An empty slot stays empty at every scale; a filled one is drawn from the
  // painting made for the window's scale where there is one.
  Fl_RGB_Image* icon = StatusIcons[slot];
  if (icon && ScaledIcons[slot]) icon = ScaledIcons[slot].get();
  StatusView->Icon = icon;
  ShownSlot = slot;
  // Wipe what the old picture covered, the larger square of a 32 x 32 one
  // included, before the view takes the new picture's size.
  MainWindow->damage(FL_DAMAGE_ALL, StatusView->x(), StatusView->y(), StatusView->w(), StatusView->h());
  if (!icon) return;
  StatusView->size(icon->w(), icon->h());
  StatusView->redraw();
}
