// The windowless launcher: the reader is the file beside it, named as in the
// download.
#include <gtest/gtest.h>

#include <string>

#include "cli/launcher_win.h"

namespace {

TEST(BesideFile, NamesTheFileInTheSameFolder) {
  EXPECT_EQ(BesideFile(L"C:\\a b\\UsbBarometerCliw.exe", L"UsbBarometerCli.exe"), L"C:\\a b\\UsbBarometerCli.exe");
  EXPECT_EQ(BesideFile(L"\\\\?\\C:\\x\\y.exe", L"z.exe"), L"\\\\?\\C:\\x\\z.exe");
  EXPECT_EQ(BesideFile(L"Z:/work/y.exe", L"z.exe"), L"Z:/work/z.exe");
  // A bare name has no folder, and a search path is never looked through.
  EXPECT_EQ(BesideFile(L"UsbBarometerCliw.exe", L"UsbBarometerCli.exe"), L"");
  EXPECT_EQ(BesideFile(L"", L"UsbBarometerCli.exe"), L"");
}

TEST(LauncherNames, CarryTheDownloadsSuffix) {
  const std::wstring suffix = sizeof(void*) == 4 ? L"-x86" : L"";
  EXPECT_EQ(std::wstring(ReaderFileName), L"UsbBarometerCli" + suffix + L".exe");
  EXPECT_EQ(std::wstring(LauncherFileName), L"UsbBarometerCliw" + suffix + L".exe");
}

}  // namespace
