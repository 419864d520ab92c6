// The Windows window's system menu, in-process: its two entries read back
// through GetSystemMenu and GetMenuItemInfoW, WM_SYSCOMMAND sent to the
// window, the Run value in the test prefix's registry, and the barograph
// opened through a stand-in file association.
#include "shell/window_menu_win.h"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/log/log_test_support.h"
#include "tests/shell/shell_win_test_support.h"
#include "shell/window_menu.h"
#include "shell/window_options.h"
#include "system/command_line_win.h"

namespace {

struct MenuEntry {
  UINT Id;
  UINT Type;
  UINT State;
  std::wstring Text;
};

std::vector<MenuEntry> Entries(HMENU menu) {
  std::vector<MenuEntry> entries;
  const int count = GetMenuItemCount(menu);
  for (int at = 0; at < count; ++at) {
    wchar_t text[128] = {};
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 128;
    EXPECT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(at), TRUE, &info));
    entries.push_back({info.wID, info.fType, info.fState, text});
  }
  return entries;
}

bool ReadRunValue(std::wstring& value) {
  wchar_t data[2048] = {};
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_CURRENT_USER, RunKeyPath, RunValueName, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
    return false;
  value = data;
  return true;
}

void RemoveRunValue() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, RunKeyPath, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, RunValueName);
  RegCloseKey(key);
}

std::wstring ThisProgram() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// The system menu as it is right after the system has brought it up to date.
std::vector<MenuEntry> OpenedEntries() {
  HMENU menu = GetSystemMenu(MainWindow, FALSE);
  SendMessageW(MainWindow, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, TRUE));
  return Entries(menu);
}

// What the menu told the user, in place of a message box.
std::vector<std::wstring> Told;
void NoteFailure(const UiString& text) { Told.push_back(text); }

class SystemMenu : public MainWindowTest {
 protected:
  void SetUp() override {
    RemoveRunValue();
    StartOptions = {};
    Told.clear();
    saved = ShowMenuFailure;
    ShowMenuFailure = NoteFailure;
    WindowMenuEntries = &HistoryMenuEntries;
    MainWindowTest::SetUp();
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    WindowMenuEntries = nullptr;
    ShowMenuFailure = saved;
    StartOptions = {};
    RemoveRunValue();
  }
  void (*saved)(const UiString&) = nullptr;
};

TEST_F(SystemMenu, TwoEntriesBelowASeparatorAfterTheSystemsOwn) {
  HMENU menu = GetSystemMenu(MainWindow, FALSE);
  ASSERT_NE(menu, nullptr);
  const std::vector<MenuEntry> entries = Entries(menu);
  ASSERT_GE(entries.size(), 4u);
  const std::size_t n = entries.size();
  bool close = false;
  for (std::size_t i = 0; i + 3 < n; ++i) close = close || entries[i].Id == SC_CLOSE;
  EXPECT_TRUE(close) << "the system's own entries come first";
  EXPECT_TRUE(entries[n - 3].Type & MFT_SEPARATOR);
  EXPECT_EQ(entries[n - 2].Id, 0x0110u);
  EXPECT_EQ(entries[n - 2].Text, L"Барограф…");
  EXPECT_TRUE(entries[n - 2].State & MFS_GRAYED) << "without a log there is no barograph";
  EXPECT_EQ(entries[n - 1].Id, 0x0120u);
  EXPECT_EQ(entries[n - 1].Text, L"Запускать при входе в систему");
  EXPECT_FALSE(entries[n - 1].State & MFS_CHECKED);
  // A log makes the barograph's entry available the next time the menu opens.
  StartOptions.LogPath = L"C:\\barometer.csv";
  EXPECT_FALSE(OpenedEntries()[n - 2].State & MFS_GRAYED);
}

TEST_F(SystemMenu, LoginEntryWritesTheRunValueWithTheOptionsAndTheCheckMarkFollowsIt) {
  const std::wstring log = L"C:\\Users\\Test User\\AppData\\Local\\USB barometer\\barometer.csv";
  StartOptions.LogPath = log;
  StartOptions.Elevation = L"300";
  EXPECT_EQ(SendMessageW(MainWindow, WM_SYSCOMMAND, 0x0120, 0), 0);
  std::wstring value;
  ASSERT_TRUE(ReadRunValue(value));
  EXPECT_EQ(value, L"\"" + ThisProgram() + L"\" --log \"" + log + L"\" --elevation 300");
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(value.c_str(), &count);
  ASSERT_EQ(count, 5);
  EXPECT_EQ(std::wstring(words[0]), ThisProgram());
  EXPECT_EQ(std::wstring(words[2]), log);
  LocalFree(words);
  EXPECT_TRUE(OpenedEntries().back().State & MFS_CHECKED);

  // The low four bits of a command are the system's: they do not matter.
  SendMessageW(MainWindow, WM_SYSCOMMAND, 0x0120 | 0x3, 0);
  EXPECT_FALSE(ReadRunValue(value));
  EXPECT_FALSE(OpenedEntries().back().State & MFS_CHECKED);
}

// No Windows path holds a control character: a log path with one would
// start a window that cannot open its log. Refused, and the user told why.
TEST_F(SystemMenu, LoginEntryRefusesALogPathWithAControlCharacterAndSaysWhy) {
  const std::wstring lead = L"Не удалось включить запуск при входе в систему:\nв пути к журналу";
  struct Case {
    std::wstring Log;
    std::wstring Told;  // empty: written
  };
  const Case cases[] = {
      {L"C:\\logs\\a\nb.csv", lead + L" есть управляющий символ U+000A, а в строке запуска ему не место."},
      {L"C:\\logs\\a\rb.csv", lead + L" есть управляющий символ U+000D, а в строке запуска ему не место."},
      {L"C:\\logs\\\tb.csv", lead + L" есть управляющий символ U+0009, а в строке запуска ему не место."},
      {L"C:\\logs\\\x01.csv", lead + L" есть управляющий символ U+0001, а в строке запуска ему не место."},
      {L"C:\\logs\\\x1f.csv", lead + L" есть управляющий символ U+001F, а в строке запуска ему не место."},
      // DEL may stand in a Windows file name.
      {L"C:\\logs\\\x7f.csv", L""},
      {L"C:\\logs\\журнал \"100%\".csv", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Log.begin(), c.Log.end()));
    Told.clear();
    RemoveRunValue();
    StartOptions.LogPath = c.Log;
    EXPECT_EQ(SendMessageW(MainWindow, WM_SYSCOMMAND, 0x0120, 0), 0);
    std::wstring value;
    if (c.Told.empty()) {
      EXPECT_TRUE(Told.empty());
      ASSERT_TRUE(ReadRunValue(value));
      int count = 0;
      LPWSTR* words = CommandLineToArgvW(value.c_str(), &count);
      ASSERT_EQ(count, 3);
      EXPECT_EQ(std::wstring(words[2]), c.Log);
      LocalFree(words);
    } else {
      EXPECT_EQ(Told, std::vector<std::wstring>{c.Told});
      EXPECT_FALSE(ReadRunValue(value)) << "written anyway";
    }
  }
}

TEST_F(SystemMenu, BarographThatCannotBeDrawnIsTold) {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  const std::wstring log = std::wstring(folder) + L"no-such-log.csv";
  DeleteFileW(log.c_str());
  StartOptions.LogPath = log;
  EXPECT_EQ(SendMessageW(MainWindow, WM_SYSCOMMAND, 0x0110, 0), 0);
  // The drawing fails on its own thread and tells the window through its
  // queue: the failure comes up from the window's loop.
  for (int i = 0; i < 100 && Told.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);) DispatchMessageW(&message);
  }
  EXPECT_EQ(Told, std::vector<std::wstring>{L"Не удалось показать барограф:\nне удалось нарисовать его по журналу " +
                                            log + L"."});
}

// The system's own words, ended by the sentence they go into; a code the
// system has no words for by its number.
TEST(SystemErrorWordsTest, TheSystemsWordsWithoutTheirEndOrTheNumber) {
  const std::wstring denied = SystemErrorWords(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(denied.empty());
  EXPECT_NE(denied.back(), L'.');
  EXPECT_EQ(denied.find_first_of(L"\r\n"), std::wstring::npos);
  EXPECT_EQ(SystemErrorWords(0xE0000001), L"системная ошибка 3758096385");
}

TEST(QuotedArgumentTest, CommandLineToArgvWReadsEachOneBack) {
  const std::vector<std::wstring> arguments = {
      L"plain",     L"with space", L"quote\"inside", L"C:\\dir with space\\",
      L"",          L"a\\\\\"b",   L"tab\there",     L"\\\\server\\share\\b.csv",
      L"журнал.csv"};
  std::wstring line = L"program.exe";
  for (const std::wstring& a : arguments) line += L" " + QuotedCommandArgument(a);
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1) << std::string(line.begin(), line.end());
  for (std::size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(std::wstring(words[i + 1]), arguments[i]);
  LocalFree(words);
  EXPECT_EQ(QuotedCommandArgument(L"C:\\plain\\path.csv"), L"C:\\plain\\path.csv");
}

// A Windows path for a path of the machine that runs Wine.
std::wstring WinePath(const char* unix) {
  std::wstring path = L"Z:";
  for (const char* c = unix; *c; ++c) path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  return path;
}

// Wine's classes root does not merge the user's own classes in, so the
// association goes straight into it.
void SetDefault(const std::wstring& key, const std::wstring& value) {
  RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, value.c_str(),
                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// Draws the barograph through the menu, with the window's loop run as the
// program runs it, until the stand-in has noted what it was asked to open
// (or 20 s have passed); that line, empty when nothing was opened.
std::string DrawThroughTheMenu(const std::wstring& note) {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  const std::wstring log = std::wstring(folder) + L"window-menu-test.csv";
  DeleteFileW(note.c_str());
  {
    std::ofstream out(log.c_str(), std::ios::binary);
    out << plot_test::FallingLogText(std::time(nullptr));
  }
  SetEnvironmentVariableW(L"BAROMETER_VIEWER_NOTE", note.c_str());
  StartOptions.LogPath = log;
  EXPECT_EQ(SendMessageW(MainWindow, WM_SYSCOMMAND, 0x0110, 0), 0);
  std::string opened;
  for (int i = 0; i < 200 && opened.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The drawing ends on a thread of its own and tells the window through
    // its queue, so the test runs the window's loop as the program does.
    for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);) DispatchMessageW(&message);
    std::ifstream in(note.c_str());
    std::getline(in, opened);
  }
  DeleteFileW(note.c_str());
  DeleteFileW(log.c_str());
  return opened;
}

std::wstring TestNote() {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + L"window-menu-test-opened.txt";
}

// The picture's width and height from its PNG header; 0 x 0 when it is no PNG.
std::pair<unsigned, unsigned> PngSize(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  unsigned char head[24] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  if (!in || std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0) return {0, 0};
  auto word = [&](int at) {
    return (unsigned{head[at]} << 24) | (unsigned{head[at + 1]} << 16) | (unsigned{head[at + 2]} << 8) | head[at + 3];
  };
  return {word(16), word(20)};
}

TEST_F(SystemMenu, BarographIsDrawnIntoTheTemporaryFolderAndOpenedThroughItsAssociation) {
  // The stand-in viewer opens PNG pictures.
  SetDefault(L".png", L"BarometerTestPicture");
  SetDefault(L"BarometerTestPicture\\shell\\open\\command", L"\"" + WinePath(BAROMETER_STAND_IN_VIEWER) + L"\" \"%1\"");
  const std::string opened = DrawThroughTheMenu(TestNote());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"BarometerTestPicture");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L".png");
  ASSERT_FALSE(opened.empty()) << "the viewer was never started";
  const std::wstring picture = BarographPicturePath();
  EXPECT_EQ(std::wstring(opened.begin(), opened.end()), picture);
  EXPECT_EQ(picture.substr(picture.size() - 4), L".png");
  EXPECT_EQ(PngSize(picture), (std::pair<unsigned, unsigned>{1000, 500}));
  EXPECT_TRUE(Told.empty());
}

// The default of a key under HKEY_CLASSES_ROOT; empty when it has none.
std::wstring DefaultOf(const std::wstring& key) {
  wchar_t value[1024] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return L"";
  return value;
}

TEST_F(SystemMenu, BarographWithNoProgramForPngIsToldAndItsFolderOpened) {
  // No program for .png; the stand-in explorer opens folders, in place of
  // the prefix's own, which is put back.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L".png");
  const std::wstring explorer = L"\"" + WinePath(BAROMETER_STAND_IN_VIEWER) + L"\" \"%1\"";
  const std::wstring keys[] = {L"Folder\\shell\\open\\command", L"Directory\\shell\\open\\command"};
  std::wstring before[2];
  for (int i = 0; i < 2; ++i) {
    before[i] = DefaultOf(keys[i]);
    SetDefault(keys[i], explorer);
  }
  Told.clear();
  const std::string opened = DrawThroughTheMenu(TestNote());
  for (int i = 0; i < 2; ++i) {
    if (before[i].empty()) RegDeleteTreeW(HKEY_CLASSES_ROOT, keys[i].c_str());
    else SetDefault(keys[i], before[i]);
  }
  const std::wstring picture = BarographPicturePath();
  ASSERT_FALSE(opened.empty()) << "the folder was never opened";
  EXPECT_EQ(std::wstring(opened.begin(), opened.end()), picture.substr(0, picture.find_last_of(L'\\')));
  ASSERT_EQ(Told.size(), 1u);
  EXPECT_EQ(Told[0], std::wstring(L"Нет программы, которая открывает картинки PNG.\nБарограф сохранён в ") + picture +
                         L";\nоткрыта его папка.");
  EXPECT_EQ(PngSize(picture), (std::pair<unsigned, unsigned>{1000, 500}));
}

}  // namespace
