#pragma once
// A scripted system under the device lookup: a list of interfaces, each of
// which can be told to fail at one step, and a record of every call. It
// answers the device-setup walk's calls and, on Linux, hidapi's, so the same
// scripts run over either platform's side of the lookup.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hid/hid_platform.h"
#include "hid/hid_setupapi_walk_win.h"
#ifndef _WIN32
#include "hid/hid_platform_linux.h"
#endif

struct FakeInterface {
  std::string Path;
  std::uint16_t Vendor = 0;
  std::uint16_t Product = 0;
  std::uint16_t Version = 0;
  bool OpenFails = false;
  // Held by another program: a read-write open is refused, one with no
  // access rights (FakeOpenQuery) still works.
  bool Held = false;
  // Still listed, but unplugged: opens fail as for a device no longer there.
  bool Gone = false;
  bool AttributesFail = false;
  bool SizeUnknown = false;        // the size query names no size
  std::uint32_t ReportedSize = 0;  // when not 0, the size the query names
  bool AllocationFails = false;
  bool DetailFails = false;   // the second detail call writes nothing
  bool Unterminated = false;  // the path fills the buffer, no NUL
};

// The platform operations a lookup or a read can fail at. Over hidapi Set is
// the enumeration, Open also the access check, and Enum, Size and Alloc never come.
enum class FakeOp { Set, Enum, Size, Alloc, Open, Attributes, Feature };
inline constexpr int FakeOpCount = 7;

struct FakeHandle {
  std::size_t Interface;  // where it was opened; the list may change since
  bool Open;
  std::string Path;
};

struct FakeHidPlatform {
  std::vector<FakeInterface> Interfaces;
  bool SetFails = false;
  std::uint32_t EnumFailsAt = UINT32_MAX;
  int FeatureResult = 1;
  // Written into the buffer by every feature read (as far as it reaches),
  // whatever the result; empty writes nothing.
  std::vector<std::uint8_t> FeatureBytes;
  // Asked before each operation, with the interface it is for (the one last
  // enumerated); true makes that one call fail as the platform would.
  std::function<bool(FakeOp op, std::size_t index)> FailHook;
  bool LastFeatureCounted = false;  // the last feature read answered 1
  // No call log: for long runs.
  bool Quiet = false;

  // One line per call, e.g. "enum 0", "open mouse", "close mouse".
  std::vector<std::string> Log;
  // Misuse the fake noticed: wrong sizes, foreign handles, double releases.
  std::vector<std::string> Faults;
  int SetsCreated = 0;
  int SetsDestroyed = 0;
  int Allocations = 0;
  int Releases = 0;
  int Opens = 0;
  int Closes = 0;
  std::set<void*> LiveBlocks;
  std::vector<std::unique_ptr<FakeHandle>> Handles;
  std::size_t CurrentInterface = 0;
  std::uint8_t* FeatureBuffer = nullptr;
  std::uint32_t FeatureLength = 0;
  HidDeviceHandle FeatureHandle = nullptr;

  // The device-setup calls; tests may null any of them.
  SetupApiCalls Table;
  // The lookup's table over the walk through Table.
  HidPlatform Platform;
#ifndef _WIN32
  // The same interfaces as hidapi lists them: an identity that cannot be read
  // shows as vendor and product 0, a refused open also as a refused node.
  HidapiCalls Hidapi;
#endif

  FakeHidPlatform();
  ~FakeHidPlatform();
  FakeHidPlatform(const FakeHidPlatform&) = delete;
  FakeHidPlatform& operator=(const FakeHidPlatform&) = delete;

  int OpenHandles() const;
  bool IsOpen(HidDeviceHandle handle) const;
  // The path of the interface a handle was opened on; "" for none of ours.
  std::string PathOf(HidDeviceHandle handle) const;
  // The log lines that start with one of the given words.
  std::vector<std::string> LogOf(std::initializer_list<const char*> words) const;
};

// The open with no access rights, logged as "query PATH"; a test puts it
// in Table.OpenQuery (left null, the identity goes through OpenPath).
HidDeviceHandle FakeOpenQuery(const HidPathChar* path, bool* gone);

// The fake the table's entries work on; one at a time.
extern FakeHidPlatform* Fake;

// Sizes the fake declares for its records, unlike any real platform's.
inline constexpr std::uint32_t FakeInterfaceRecordSize = 28;
inline constexpr std::uint32_t FakeDetailFixedSize = 6;
inline constexpr std::uint32_t FakeDetailPathOffset = 4;
inline constexpr std::uint32_t FakeAttributesSize = 12;
inline constexpr HidGuid FakeGuid = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
