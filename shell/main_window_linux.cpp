#include "shell/main_window_linux.h"

#include <memory>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>

#include "monitor/icon_slot.h"
#include "monitor/texts.h"
#include "shell/status_icons.h"
#include "shell/window_layout.h"

bool CloseRequested = false;

const MonitorDisplay MainWindowDisplay = {SetValueText, ShowStatusIcon, SetStatusTooltip};

namespace {

constexpr double PollIntervalSeconds = PollIntervalMs / 1000.0;

// Runs inside FLTK's event dispatch, so polls never overlap. Re-arming from
// the tick's own due time keeps the period; a poll that overruns it is
// followed by one tick at once, never by a backlog.
void OnPollTimer(void*) {
  PollDevice();
  Fl::repeat_timeout(PollIntervalSeconds, OnPollTimer);
}

int CreateShownWindow();
void ArmPollTimer() { Fl::add_timeout(PollIntervalSeconds, OnPollTimer); }
void RunEventLoop() {
  while (!CloseRequested) Fl::wait();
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
    fl_draw(label(), x() + Fl::box_dx(box()), y() + Fl::box_dy(box()), w() - Fl::box_dw(box()),
            h() - Fl::box_dh(box()), align(), nullptr, 0);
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

Fl_Double_Window* MainWindow = nullptr;
Fl_Widget* Controls[ControlCount] = {};
ImageView* StatusView = nullptr;

void OnCloseRequest(Fl_Widget*, void*) {
  // FLTK hands Escape to the window callback as if it were a close; the
  // window reacts to no key of its own.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  CloseRequested = true;
}

Fl_Widget* MakeControl(const ControlLayout& c) {
  switch (c.Kind) {
    case ControlKind::Label: {
      auto* label = new TextBox(FL_NO_BOX, c.X, c.Y, c.Width, c.Height);
      label->label(c.Text);
      label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
      label->labelfont(ControlFont);
      label->labelsize(ControlFontSize);
      return label;
    }
    case ControlKind::ValueField: {
      auto* field = new TextBox(FL_DOWN_BOX, c.X, c.Y, c.Width, c.Height);
      field->copy_label(c.Text);
      field->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
      field->labelfont(ControlFont);
      field->labelsize(ControlFontSize);
      field->color(FL_BACKGROUND_COLOR);
      field->labelcolor(fl_rgb_color((ValueTextColour >> 16) & 0xFF, (ValueTextColour >> 8) & 0xFF,
                                     ValueTextColour & 0xFF));
      return field;
    }
    case ControlKind::ImageView:
      StatusView = new ImageView(c.X, c.Y, c.Width, c.Height);
      return StatusView;
  }
  return nullptr;
}

}  // namespace

void CreateMainWindow() {
  Fl::get_system_colors();
  MainWindow = new Fl_Double_Window(MainClientWidth, MainClientHeight, WindowTitleText);
  for (std::int32_t n = 0; n < ControlCount; ++n) Controls[n] = MakeControl(MainControls[n]);
  MainWindow->end();
  MainWindow->callback(OnCloseRequest);
  MainWindow->size_range(MainClientWidth, MainClientHeight, MainClientWidth, MainClientHeight);
  MainWindow->xclass("usb-barometer");
  // The window keeps a copy of the picture.
  if (const std::unique_ptr<Fl_RGB_Image> icon{DecodeIconContainer(ProgramIconContainer)}) MainWindow->icon(icon.get());

  int screenX = 0, screenY = 0, screenW = 0, screenH = 0;
  Fl::screen_xywh(screenX, screenY, screenW, screenH, 0);
  MainWindow->position(screenX + CentredOrigin(screenW, MainClientWidth),
                       screenY + CentredOrigin(screenH, MainClientHeight));
  SetStatusTooltip(StatusDisconnectedText);
  MainWindow->show();
}

namespace {

int CreateShownWindow() {
  CreateMainWindow();
  return MainWindow ? 1 : 0;
}

}  // namespace

const ShellWindow MainWindowShell = {CreateShownWindow, ArmPollTimer, RunEventLoop, DestroyMainWindow};

void DestroyMainWindow() {
  // Hides the tip and makes FLTK forget the view before it goes.
  Fl_Tooltip::current(nullptr);
  delete MainWindow;
  MainWindow = nullptr;
  StatusView = nullptr;
  for (Fl_Widget*& control : Controls) control = nullptr;
}

void SetValueText(std::int32_t field, const UiChar* text) {
  if (field < 0 || field >= ControlCount || MainControls[field].Kind != ControlKind::ValueField) return;
  if (!Controls[field]) return;
  Controls[field]->copy_label(text ? text : "");
  Controls[field]->redraw();
}

void SetStatusTooltip(const UiChar* text) {
  if (!StatusView) return;
  StatusView->tooltip(text);
  // A tip on screen shows the new text at once, as if the mouse had just come.
  if (Fl_Tooltip::current() == StatusView)
    Fl_Tooltip::enter_area(StatusView, 0, 0, StatusView->w(), StatusView->h(), text);
}

void ShowStatusIcon(std::int32_t slot) {
  if (!StatusView || !MainWindow || slot < 0 || slot >= IconSlotCount) return;
  Fl_RGB_Image* icon = StatusIcons[slot];
  StatusView->Icon = icon;
  // Wipe what the old picture covered, the larger square of a 32 x 32 one
  // included, before the view takes the new picture's size.
  MainWindow->damage(FL_DAMAGE_ALL, StatusView->x(), StatusView->y(), StatusView->w(), StatusView->h());
  if (!icon) return;
  StatusView->size(icon->w(), icon->h());
  StatusView->redraw();
}
