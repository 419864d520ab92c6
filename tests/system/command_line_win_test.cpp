// Command lines made of arguments: every argument comes back from
// CommandLineToArgvW as it went in.
#include "system/command_line_win.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> ReadBack(const std::wstring& line) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> read;
  for (int at = 0; words && at < count; ++at) read.emplace_back(words[at]);
  LocalFree(words);
  return read;
}

TEST(QuotedCommandArgument, QuotesOnlyWhatNeedsIt) {
  struct Case {
    const wchar_t* argument;
    const wchar_t* quoted;
  };
  const Case cases[] = {
      {L"watch", L"watch"},
      {L"C:\\log\\barometer.csv", L"C:\\log\\barometer.csv"},
      {L"", L"\"\""},
      {L"a b", L"\"a b\""},
      {L"tab\there", L"\"tab\there\""},
      // A quote gets a backslash; backslashes before it are doubled.
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
      // Trailing backslashes are doubled only where the closing quote follows.
      {L"C:\\My Logs\\", L"\"C:\\My Logs\\\\\""},
      {L"no\\space\\", L"no\\space\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuotedCommandArgument(c.argument), c.quoted);
}

TEST(CommandLineOf, EveryArgumentReadsBackUnchanged) {
  const std::wstring program = L"C:\\Users\\Иван Петров\\AppData\\Local\\Programs\\USB barometer\\UsbBarometerCli.exe";
  const std::vector<std::vector<std::wstring>> lists = {
      {},
      {L"watch", L"--log", L"C:\\Users\\Иван Петров\\AppData\\Local\\usb-barometer\\barometer.csv"},
      {L"", L"\"", L"\\", L"\\\\", L"\\\"", L"a\\\\\"b c", L"end\\\\"},
      {L"\\\\server\\share\\x y\\", L"two  spaces", L"new\nline", L"%LOCALAPPDATA%"},
  };
  for (const std::vector<std::wstring>& arguments : lists) {
    std::vector<std::wstring> expected = {program};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(ReadBack(CommandLineOf(program, arguments)), expected);
  }
}

}  // namespace
