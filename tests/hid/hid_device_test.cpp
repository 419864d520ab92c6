#include "hid/hid_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hid/hid_platform.h"
#include "tests/hid/fake_hid_platform.h"

namespace {

using Log = std::vector<std::string>;

FakeInterface Other(const std::string& path, std::uint16_t vendor = 0x046d, std::uint16_t product = 0xc077) {
  FakeInterface f;
  f.Path = path;
  f.Vendor = vendor;
  f.Product = product;
  return f;
}

FakeInterface Barometer(const std::string& path, std::uint16_t version = 0x0100) {
  FakeInterface f;
  f.Path = path;
  f.Vendor = 0x2015;
  f.Product = 0x0802;
  f.Version = version;
  return f;
}

class HidLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    Fake = &fake;
    previous = SetHidPlatform(&fake.Platform);
  }
  void TearDown() override {
    SetHidPlatform(previous);
    Fake = nullptr;
    EXPECT_EQ(fake.Faults, Log{});
    // Whatever the test did: no buffer or set outlives it, and the only
    // handles still open are those a lookup handed to the test.
    EXPECT_EQ(fake.Allocations, fake.Releases);
    EXPECT_EQ(fake.SetsCreated, fake.SetsDestroyed);
    int kept = 0;
    for (const HidDeviceHandle h : returned) kept += fake.IsOpen(h) ? 1 : 0;
    EXPECT_EQ(fake.OpenHandles(), kept);
  }

  // One lookup for the barometer, checked for leaks: every buffer released,
  // the set destroyed, and no handle left open but the one returned.
  HidDeviceHandle Find(std::int16_t version = -1, std::uint16_t index = 0, std::uint16_t product = 0x0802,
                       std::uint16_t vendor = 0x2015) {
    const int openBefore = fake.OpenHandles();
    const HidDeviceHandle handle = FindHidDevice(product, vendor, version, index);
    ExpectNothingLeft(openBefore, handle);
    if (handle) returned.push_back(handle);
    return handle;
  }

  void ExpectNothingLeft(int openBefore, HidDeviceHandle returned) {
    EXPECT_EQ(fake.Allocations, fake.Releases) << "a detail buffer was not released";
    EXPECT_TRUE(fake.LiveBlocks.empty());
    EXPECT_EQ(fake.SetsCreated, fake.SetsDestroyed) << "the set was not destroyed";
    EXPECT_EQ(fake.OpenHandles(), openBefore + (returned ? 1 : 0)) << "a handle opened in the lookup is still open";
    if (returned) {
      EXPECT_TRUE(fake.IsOpen(returned));
    }
  }

  FakeHidPlatform fake;
  const HidPlatform* previous = nullptr;
  std::vector<HidDeviceHandle> returned;
};

TEST_F(HidLookup, NoInterfacesDestroysTheSetAndOpensNothing) {
  EXPECT_EQ(Find(), nullptr);
  EXPECT_EQ(fake.Log, (Log{"guid", "set", "enum 0", "destroy"}));
  EXPECT_EQ(fake.SetsCreated, 1);
}

TEST_F(HidLookup, DevicesAheadOfTheBarometerAreOpenedQueriedAndClosedInOrder) {
  fake.Interfaces = {Other("mouse"), Other("keyboard", 0x413c, 0x2107), Barometer("baro")};
  const HidDeviceHandle h = Find();
  EXPECT_EQ(fake.PathOf(h), "baro");
  EXPECT_EQ(fake.LogOf({"open", "attributes", "close", "destroy"}),
            (Log{"open mouse", "attributes mouse", "close mouse", "open keyboard", "attributes keyboard",
                 "close keyboard", "open baro", "attributes baro", "destroy"}));
  // The lookup stops at the match: nothing after it is enumerated.
  EXPECT_EQ(fake.LogOf({"enum"}), (Log{"enum 0", "enum 1", "enum 2"}));
}

TEST_F(HidLookup, EachInterfaceGoesThroughSizeQueryBufferDetailAndReleaseBeforeTheOpen) {
  fake.Interfaces = {Barometer("baro")};
  EXPECT_NE(Find(), nullptr);
  EXPECT_EQ(fake.Log, (Log{"guid", "set", "enum 0", "size baro", "alloc", "detail baro", "release", "open baro",
                           "attributes baro", "destroy"}));
}

struct MatchCase {
  const char* Name;
  std::vector<FakeInterface> Interfaces;
  std::int16_t Version;
  std::uint16_t Index;
  const char* Expected;  // path of the device found, "" for none
};

FakeInterface With(FakeInterface f, bool FakeInterface::*flag) {
  f.*flag = true;
  return f;
}

FakeInterface Sized(FakeInterface f, std::uint32_t size) {
  f.ReportedSize = size;
  return f;
}

class HidLookupMatch : public HidLookup, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(HidLookupMatch, FindsTheExpectedDevice) {
  const MatchCase& c = GetParam();
  fake.Interfaces = c.Interfaces;
  const HidDeviceHandle h = Find(c.Version, c.Index);
  EXPECT_EQ(fake.PathOf(h), c.Expected);
  EXPECT_EQ(h != nullptr, c.Expected[0] != 0);
}

const MatchCase MatchCases[] = {
    {"UnopenableKeyboardAheadIsPassedOver",
     {With(Other("keyboard"), &FakeInterface::OpenFails), Barometer("baro")},
     -1,
     0,
     "baro"},
    {"UnopenableBarometerIsNotCounted",
     {With(Barometer("first"), &FakeInterface::OpenFails), Barometer("second")},
     -1,
     0,
     "second"},
    {"FailedAttributesAreNoMatchAndNotCounted",
     {With(Barometer("first"), &FakeInterface::AttributesFail), Barometer("second")},
     -1,
     0,
     "second"},
    {"FirstOfTwoBarometers", {Barometer("first"), Barometer("second")}, -1, 0, "first"},
    {"SecondOfTwoBarometers", {Barometer("first"), Other("mouse"), Barometer("second")}, -1, 1, "second"},
    {"IndexPastTheMatches", {Barometer("first"), Barometer("second")}, -1, 2, ""},
    {"SwappedVendorAndProductDoNotMatch", {Other("swapped", 0x0802, 0x2015)}, -1, 0, ""},
    {"VendorAloneDoesNotMatch", {Other("vendor only", 0x2015, 0x0803)}, -1, 0, ""},
    {"ProductAloneDoesNotMatch", {Other("product only", 0x2016, 0x0802)}, -1, 0, ""},
    {"AnyVersionMatchesVersionZero", {Barometer("baro", 0x0000)}, -1, 0, "baro"},
    {"AnyVersionMatchesVersionFFFF", {Barometer("baro", 0xFFFF)}, -1, 0, "baro"},
    {"ExactVersionMatches", {Barometer("baro", 0x0100)}, 0x0100, 0, "baro"},
    {"OtherVersionDoesNot", {Barometer("baro", 0x0101)}, 0x0100, 0, ""},
    {"ExactVersionSkipsOthersUncounted", {Barometer("old", 0x0001), Barometer("new", 0x0100)}, 0x0100, 0, "new"},
    {"VersionComparedInAllSixteenBits", {Barometer("baro", 0x8001)}, static_cast<std::int16_t>(0x8001), 0, "baro"},
    {"UnknownDetailSizeIsPassedOver",
     {With(Barometer("first"), &FakeInterface::SizeUnknown), Barometer("second")},
     -1,
     0,
     "second"},
    {"FailedBufferIsPassedOver",
     {With(Barometer("first"), &FakeInterface::AllocationFails), Barometer("second")},
     -1,
     0,
     "second"},
    {"FailedSecondDetailCallIsPassedOver",
     {With(Barometer("first"), &FakeInterface::DetailFails), Barometer("second")},
     -1,
     0,
     "second"},
    {"DetailSizeTooSmallForItsSizeFieldIsPassedOver",
     {Sized(Barometer("first"), 2), Barometer("second")},
     -1,
     0,
     "second"},
    {"PathFillingTheWholeBufferIsReadUpToItsEnd",
     {With(Barometer("baro"), &FakeInterface::Unterminated)},
     -1,
     0,
     "baro"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HidLookupMatch, ::testing::ValuesIn(MatchCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HidLookup, SecondBarometerForIndexOneClosesTheFirstAgain) {
  fake.Interfaces = {Barometer("first"), Barometer("second")};
  const HidDeviceHandle h = Find(-1, 1);
  EXPECT_EQ(fake.PathOf(h), "second");
  EXPECT_EQ(fake.LogOf({"open", "close"}), (Log{"open first", "close first", "open second"}));
}

TEST_F(HidLookup, UnopenableInterfaceIsNeitherQueriedNorClosed) {
  fake.Interfaces = {With(Other("keyboard"), &FakeInterface::OpenFails), Barometer("baro")};
  EXPECT_NE(Find(), nullptr);
  EXPECT_EQ(fake.LogOf({"open", "attributes", "close"}), (Log{"open keyboard", "open baro", "attributes baro"}));
}

TEST_F(HidLookup, DeviceWithFailedAttributesIsClosed) {
  fake.Interfaces = {With(Barometer("first"), &FakeInterface::AttributesFail)};
  EXPECT_EQ(Find(), nullptr);
  EXPECT_EQ(fake.LogOf({"open", "close"}), (Log{"open first", "close first"}));
}

TEST_F(HidLookup, UnknownDetailSizeGetsNoBufferAndNoOpen) {
  fake.Interfaces = {With(Barometer("first"), &FakeInterface::SizeUnknown)};
  EXPECT_EQ(Find(), nullptr);
  EXPECT_EQ(fake.Log, (Log{"guid", "set", "enum 0", "size first", "enum 1", "destroy"}));
}

TEST_F(HidLookup, FailedBufferMeansNoDetailAndNoOpen) {
  fake.Interfaces = {With(Barometer("first"), &FakeInterface::AllocationFails)};
  EXPECT_EQ(Find(), nullptr);
  EXPECT_EQ(fake.Log, (Log{"guid", "set", "enum 0", "size first", "alloc", "enum 1", "destroy"}));
}

TEST_F(HidLookup, FailedSecondDetailCallLeavesAnEmptyPathThatDoesNotOpen) {
  fake.Interfaces = {With(Barometer("first"), &FakeInterface::DetailFails), Barometer("second")};
  EXPECT_NE(Find(), nullptr);
  EXPECT_EQ(fake.LogOf({"open"}), (Log{"open ", "open second"}));
  EXPECT_EQ(fake.Opens, 1);
}

TEST_F(HidLookup, FailedEnumerationEndsTheLookup) {
  fake.Interfaces = {Other("mouse"), Barometer("baro")};
  fake.EnumFailsAt = 1;
  EXPECT_EQ(Find(), nullptr);
  EXPECT_EQ(fake.LogOf({"enum", "destroy"}), (Log{"enum 0", "enum 1", "destroy"}));
}

TEST_F(HidLookup, FailedSetMeansNothingElse) {
  fake.Interfaces = {Barometer("baro")};
  fake.SetFails = true;
  EXPECT_EQ(Find(), nullptr);
  EXPECT_EQ(fake.Log, (Log{"guid", "set"}));
  EXPECT_EQ(fake.SetsDestroyed, 0);
}

std::vector<FakeInterface> OthersThen(std::size_t others, const FakeInterface& last) {
  std::vector<FakeInterface> list;
  for (std::size_t i = 0; i < others; ++i) list.push_back(Other("other" + std::to_string(i)));
  list.push_back(last);
  return list;
}

TEST_F(HidLookup, BarometerAtMemberIndex255IsTheLastOneFound) {
  fake.Interfaces = OthersThen(255, Barometer("baro"));
  EXPECT_EQ(fake.PathOf(Find()), "baro");
}

TEST_F(HidLookup, BarometerAtMemberIndex256IsNeverFound) {
  fake.Interfaces = OthersThen(256, Barometer("baro"));
  EXPECT_EQ(Find(), nullptr);
  const Log enums = fake.LogOf({"enum"});
  ASSERT_EQ(enums.size(), 256u);
  EXPECT_EQ(enums.back(), "enum 255");
  EXPECT_EQ(fake.Opens, 256);
}

TEST_F(HidLookup, IndexOf256OrMoreIsNeverFound) {
  for (std::size_t i = 0; i < 300; ++i) fake.Interfaces.push_back(Barometer("baro" + std::to_string(i)));
  EXPECT_EQ(fake.PathOf(Find(-1, 255)), "baro255");
  EXPECT_EQ(Find(-1, 256), nullptr);
  EXPECT_EQ(Find(-1, 0xFFFF), nullptr);
}

TEST_F(HidLookup, PathIsHandedToTheOpenIntact) {
  fake.Interfaces = {
      Barometer("\\\\?\\hid#vid_2015&pid_0802#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}")};
  EXPECT_NE(Find(), nullptr);
  EXPECT_EQ(fake.LogOf({"open"}),
            (Log{"open \\\\?\\hid#vid_2015&pid_0802#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}"}));
}

TEST_F(HidLookup, MatchedPathIsHandedBackWithTheHandle) {
  fake.Interfaces = {Other("mouse"), Barometer("first"), Barometer("second")};
  HidPath path;
  const HidDeviceHandle h = FindHidDevice(0x0802, 0x2015, -1, 1, &path);
  returned.push_back(h);
  EXPECT_EQ(fake.PathOf(h), "second");
  EXPECT_EQ(path, HidPath({'s', 'e', 'c', 'o', 'n', 'd'}));
  HidPath untouched = {'x'};
  EXPECT_EQ(FindHidDevice(0x0802, 0x2015, 0x0100, 2, &untouched), nullptr);
  EXPECT_EQ(untouched, HidPath({'x'}));
}

// Over this side every identity is read from an opened device, which is
// closed again at once.
TEST_F(HidLookup, ListingGivesEveryInterfaceAndKeepsNothingOpen) {
  fake.Interfaces = {Other("mouse"), With(Other("keyboard"), &FakeInterface::OpenFails),
                     With(Other("pen"), &FakeInterface::AttributesFail), Barometer("baro", 0x0200),
                     With(Other("unnamed"), &FakeInterface::SizeUnknown)};
  const std::vector<HidInterfaceInfo> list = ListHidInterfaces();
  ASSERT_EQ(list.size(), 4u);
  const char* const paths[] = {"mouse", "keyboard", "pen", "baro"};
  const bool identified[] = {true, false, false, true};
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].Path, HidPath(paths[i], paths[i] + std::strlen(paths[i])));
    EXPECT_EQ(list[i].Identified, identified[i]) << paths[i];
  }
  EXPECT_EQ(list[0].Attributes.VendorID, 0x046d);
  EXPECT_EQ(list[0].Attributes.ProductID, 0xc077);
  EXPECT_EQ(list[3].Attributes.VendorID, 0x2015);
  EXPECT_EQ(list[3].Attributes.ProductID, 0x0802);
  EXPECT_EQ(list[3].Attributes.VersionNumber, 0x0200);
  EXPECT_EQ(fake.OpenHandles(), 0);
  EXPECT_EQ(fake.Opens, 3);
  EXPECT_EQ(fake.Closes, 3);
  EXPECT_EQ(fake.SetsDestroyed, 1);
}

// Each of the four entries the lookup needs, missing in turn.
struct MissingEntryCase {
  const char* Name;
  void (*Clear)(SetupApiCalls& table);
};

const MissingEntryCase MissingEntryCases[] = {
    {"GetInterfaceClass", [](SetupApiCalls& t) { t.GetInterfaceClass = nullptr; }},
    {"EnumInterface", [](SetupApiCalls& t) { t.EnumInterface = nullptr; }},
    {"GetInterfaceDetail", [](SetupApiCalls& t) { t.GetInterfaceDetail = nullptr; }},
    {"GetAttributes", [](SetupApiCalls& t) { t.GetAttributes = nullptr; }},
};

class HidLookupMissingEntry : public HidLookup, public ::testing::WithParamInterface<MissingEntryCase> {};

TEST_P(HidLookupMissingEntry, FindsNothingAndCallsNothing) {
  fake.Interfaces = {Barometer("baro")};
  GetParam().Clear(fake.Table);
  EXPECT_EQ(Find(), nullptr);
  EXPECT_EQ(IsHidDevicePresent(0x0802, 0x2015, -1, 0), 0);
  EXPECT_EQ(OpenHidDevice(0x0802, 0x2015, -1, 0), nullptr);
  EXPECT_EQ(fake.Log, Log{});
}

INSTANTIATE_TEST_SUITE_P(Cases, HidLookupMissingEntry, ::testing::ValuesIn(MissingEntryCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HidLookup, MissingFeatureReadStillFindsAndOpens) {
  fake.Interfaces = {Barometer("baro")};
  fake.Table.GetFeature = nullptr;
  EXPECT_EQ(IsHidDevicePresent(0x0802, 0x2015, -1, 0), 1);
  const HidDeviceHandle h = OpenHidDevice(0x0802, 0x2015, -1, 0);
  ASSERT_NE(h, nullptr);
  std::uint8_t buffer[9] = {};
  EXPECT_EQ(GetFeatureReport(h, buffer, 9), 0);
  EXPECT_EQ(fake.LogOf({"feature"}), Log{});
  EXPECT_EQ(CloseDeviceHandle(h), 1);
  EXPECT_EQ(fake.OpenHandles(), 0);
}

TEST_F(HidLookup, PresenceClosesItsOwnHandleAndKeepsTheCallersOpen) {
  fake.Interfaces = {Other("mouse"), Barometer("baro")};
  const HidDeviceHandle held = OpenHidDevice(0x0802, 0x2015, -1, 0);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(IsHidDevicePresent(0x0802, 0x2015, -1, 0), 1);
  EXPECT_TRUE(fake.IsOpen(held));
  EXPECT_EQ(fake.OpenHandles(), 1);
  EXPECT_EQ(fake.Opens, 4);  // mouse and barometer, twice
  EXPECT_EQ(fake.Allocations, fake.Releases);
  EXPECT_EQ(fake.SetsCreated, 2);
  EXPECT_EQ(fake.SetsDestroyed, 2);
  EXPECT_EQ(CloseDeviceHandle(held), 1);
  EXPECT_EQ(fake.OpenHandles(), 0);
}

TEST_F(HidLookup, PresenceWithoutTheDeviceIsZero) {
  fake.Interfaces = {Other("mouse"), Barometer("baro", 0x0100)};
  EXPECT_EQ(IsHidDevicePresent(0x0802, 0x2015, 0x0200, 0), 0);
  EXPECT_EQ(IsHidDevicePresent(0x0802, 0x2015, -1, 1), 0);
  EXPECT_EQ(fake.OpenHandles(), 0);
  EXPECT_EQ(fake.SetsCreated, fake.SetsDestroyed);
}

struct NarrowingCase {
  const char* Name;
  std::int32_t Product;
  std::int32_t Vendor;
  std::int32_t Version;
  std::int32_t Index;
  const char* Expected;
};

class HidOpenNarrowing : public HidLookup, public ::testing::WithParamInterface<NarrowingCase> {};

TEST_P(HidOpenNarrowing, ArgumentsAreCutToTheirWidths) {
  const NarrowingCase& c = GetParam();
  fake.Interfaces = {Barometer("first", 0x0100), Barometer("second", 0x0200)};
  const HidDeviceHandle h = OpenHidDevice(c.Product, c.Vendor, c.Version, c.Index);
  if (h) returned.push_back(h);
  EXPECT_EQ(fake.PathOf(h), c.Expected);
  EXPECT_EQ(fake.OpenHandles(), h ? 1 : 0);
  EXPECT_EQ(fake.SetsCreated, fake.SetsDestroyed);
}

const NarrowingCase NarrowingCases[] = {
    {"Plain", 0x0802, 0x2015, -1, 0, "first"},
    {"VendorAbove16Bits", 0x0802, 0x12015, -1, 0, "first"},
    {"ProductAbove16Bits", 0x7FFF0802, 0x2015, -1, 0, "first"},
    {"VersionFFFFIsAny", 0x0802, 0x2015, 0xFFFF, 1, "second"},
    {"VersionAbove16Bits", 0x0802, 0x2015, 0x10200, 0, "second"},
    {"IndexAbove16Bits", 0x0802, 0x2015, -1, 0x10001, "second"},
    {"IndexKeepsAllSixteenBits", 0x0802, 0x2015, -1, 0x100, ""},
    {"NegativeIndexIsFFFF", 0x0802, 0x2015, -1, -1, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, HidOpenNarrowing, ::testing::ValuesIn(NarrowingCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct FeatureGuardCase {
  const char* Name;
  bool NullHandle;
  bool NullBuffer;
  std::int32_t Length;
  bool NullEntry;
};

class HidFeatureGuard : public HidLookup, public ::testing::WithParamInterface<FeatureGuardCase> {};

TEST_P(HidFeatureGuard, AnswersZeroWithoutAnyCall) {
  const FeatureGuardCase& c = GetParam();
  fake.Interfaces = {Barometer("baro")};
  const HidDeviceHandle h = OpenHidDevice(0x0802, 0x2015, -1, 0);
  ASSERT_NE(h, nullptr);
  fake.Log.clear();
  if (c.NullEntry) fake.Table.GetFeature = nullptr;
  std::uint8_t buffer[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(GetFeatureReport(c.NullHandle ? nullptr : h, c.NullBuffer ? nullptr : buffer, c.Length), 0);
  EXPECT_EQ(fake.Log, Log{});
  const std::uint8_t untouched[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(buffer, untouched, sizeof buffer), 0);
  CloseDeviceHandle(h);
}

const FeatureGuardCase FeatureGuardCases[] = {
    {"NullHandle", true, false, 9, false},
    {"NullBuffer", false, true, 9, false},
    {"ZeroLength", false, false, 0, false},
    {"NegativeLength", false, false, -1, false},
    {"MostNegativeLength", false, false, INT32_MIN, false},
    {"NoFeatureEntry", false, false, 9, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, HidFeatureGuard, ::testing::ValuesIn(FeatureGuardCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HidLookup, FeatureReadIsHandedThroughWithItsAnswer) {
  fake.Interfaces = {Barometer("baro")};
  const HidDeviceHandle h = OpenHidDevice(0x0802, 0x2015, -1, 0);
  ASSERT_NE(h, nullptr);
  std::uint8_t buffer[9] = {0x05, 0xAA};
  for (const int answer : {1, 0}) {
    fake.FeatureResult = answer;
    EXPECT_EQ(GetFeatureReport(h, buffer, 9), answer);
    EXPECT_EQ(fake.FeatureHandle, h);
    EXPECT_EQ(fake.FeatureBuffer, buffer);
    EXPECT_EQ(fake.FeatureLength, 9u);
  }
  // The report id the caller put in byte 0 reaches the platform as it was.
  EXPECT_EQ(buffer[0], 0x05);
  EXPECT_EQ(buffer[1], 0xAA);
  CloseDeviceHandle(h);
}

TEST_F(HidLookup, ClosingNullCallsNothing) {
  EXPECT_EQ(CloseDeviceHandle(nullptr), 0);
  EXPECT_EQ(fake.Log, Log{});
}

TEST_F(HidLookup, ClosingAHandleGivesThePlatformsAnswer) {
  fake.Interfaces = {Barometer("baro")};
  const HidDeviceHandle h = OpenHidDevice(0x0802, 0x2015, -1, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(CloseDeviceHandle(h), 1);
  EXPECT_FALSE(fake.IsOpen(h));
  EXPECT_EQ(fake.LogOf({"close"}), Log{"close baro"});
}

TEST_F(HidLookup, DeviceAccessTableCarriesTheFourOperations) {
  fake.Interfaces = {Barometer("baro")};
  EXPECT_EQ(HidDeviceAccess.IsHidDevicePresent(0x0802, 0x2015, -1, 0), 1);
  const HidDeviceHandle h = HidDeviceAccess.OpenHidDevice(0x0802, 0x2015, -1, 0);
  ASSERT_NE(h, nullptr);
  std::uint8_t buffer[9] = {};
  EXPECT_EQ(HidDeviceAccess.GetFeatureReport(h, buffer, 9), 1);
  EXPECT_EQ(fake.FeatureHandle, h);
  EXPECT_EQ(HidDeviceAccess.CloseDeviceHandle(h), 1);
  EXPECT_EQ(fake.OpenHandles(), 0);
}

}  // namespace

// With an open that needs no access rights, the identity is read through it
// and that handle closed; a barometer another program holds is then present,
// though it cannot be opened, instead of passing for unplugged.
class HidLookupByQuery : public HidLookup {
 protected:
  void SetUp() override {
    HidLookup::SetUp();
    fake.Table.OpenQuery = FakeOpenQuery;
  }
};

TEST_F(HidLookupByQuery, IdentityComesThroughTheQueryAndOnlyTheBarometerIsOpenedForReadingAndWriting) {
  fake.Interfaces = {Other("mouse"), Barometer("baro")};
  const HidDeviceHandle h = Find();
  EXPECT_EQ(fake.PathOf(h), "baro");
  EXPECT_EQ(fake.LogOf({"query", "open", "attributes", "close"}),
            (Log{"query mouse", "attributes mouse", "close mouse", "query baro", "attributes baro", "close baro",
                 "open baro"}));
}

TEST_F(HidLookupByQuery, HeldBarometerIsPresentButDoesNotOpen) {
  FakeInterface held = Barometer("baro");
  held.Held = true;
  fake.Interfaces = {Other("mouse"), held};
  EXPECT_EQ(IsHidDevicePresent(0x0802, 0x2015, -1, 0), 1);
  EXPECT_EQ(Find(), nullptr);
  EXPECT_EQ(fake.OpenHandles(), 0);
}

TEST_F(HidLookupByQuery, HeldBarometerAheadOfAFreeOneLeavesTheFreeOneToOpen) {
  FakeInterface held = Barometer("first");
  held.Held = true;
  fake.Interfaces = {held, Barometer("second")};
  EXPECT_EQ(fake.PathOf(Find()), "second");
}

TEST_F(HidLookupByQuery, BarometerThatCannotBeOpenedAtAllIsAbsent) {
  FakeInterface dead = Barometer("baro");
  dead.OpenFails = true;
  fake.Interfaces = {dead};
  EXPECT_EQ(IsHidDevicePresent(0x0802, 0x2015, -1, 0), 0);
  EXPECT_EQ(Find(), nullptr);
}

TEST_F(HidLookupByQuery, UnpluggedWhileQueriedIsAbsent) {
  FakeInterface gone = Barometer("baro");
  gone.Gone = true;
  fake.Interfaces = {gone};
  EXPECT_EQ(IsHidDevicePresent(0x0802, 0x2015, -1, 0), 0);
  EXPECT_EQ(fake.LogOf({"query", "attributes"}), (Log{"query baro"}));
}

TEST_F(HidLookup, WithoutAQueryAHeldBarometerIsNotFound) {
  FakeInterface held = Barometer("baro");
  held.Held = true;
  fake.Interfaces = {held};
  EXPECT_EQ(IsHidDevicePresent(0x0802, 0x2015, -1, 0), 0);
}
