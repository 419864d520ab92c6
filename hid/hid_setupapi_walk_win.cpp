#include "hid/hid_setupapi_walk_win.h"

#include <cstring>
#include <new>

struct HidInterfaceList {
  HidDeviceSet Set;
  HidGuid Guid;
  HidInterfaceRecord Record;  // one record serves the whole walk
  std::uint32_t Next;         // member index of the next interface
};

namespace {

const SetupApiCalls* Calls = nullptr;

bool CanWalk() {
  return Calls->GetInterfaceClass && Calls->EnumInterface && Calls->GetInterfaceDetail && Calls->GetAttributes;
}

HidInterfaceList* ListInterfaces() {
  if (!CanWalk()) return nullptr;
  HidGuid guid{};
  Calls->GetInterfaceClass(&guid);
  const HidDeviceSet set = Calls->CreateInterfaceSet(&guid);
  if (!set) return nullptr;
  auto* list = new (std::nothrow) HidInterfaceList{set, guid, {}, 0};
  if (!list) {
    Calls->DestroyInterfaceSet(set);
    return nullptr;
  }
  list->Record.Size = Calls->InterfaceRecordSize;
  return list;
}

void FreeInterfaces(HidInterfaceList* list) {
  Calls->DestroyInterfaceSet(list->Set);
  delete list;
}

// The path as far as its NUL, but never past the end of the buffer, whatever
// the platform wrote.
HidPath CopyDetailPath(const unsigned char* detail, std::uint32_t size) {
  HidPath path;
  for (std::size_t at = Calls->DetailPathOffset; at + sizeof(HidPathChar) <= size; at += sizeof(HidPathChar)) {
    HidPathChar c;
    std::memcpy(&c, detail + at, sizeof c);
    if (c == 0) break;
    path.push_back(c);
  }
  return path;
}

// The device path comes in a detail record of a size only the platform
// knows: asked for first, then read into a zeroed buffer of that size. No
// size or no buffer: the interface is passed over without an open.
int NextInterface(HidInterfaceList* list, HidPath* path) {
  if (!Calls->EnumInterface(list->Set, &list->Guid, list->Next++, &list->Record)) return HidInterfaceEnd;
  std::uint32_t required = 0;
  Calls->GetInterfaceDetail(list->Set, &list->Record, nullptr, 0, &required);  // fails as a rule: only the size counts
  // Too small to hold even the detail's own size field: nothing to read either.
  if (required < sizeof(std::uint32_t)) return HidInterfaceUnnamed;
  auto* detail = static_cast<unsigned char*>(Calls->AllocateZeroed(required));
  if (!detail) return HidInterfaceUnnamed;
  std::memcpy(detail, &Calls->DetailFixedSize, sizeof Calls->DetailFixedSize);
  std::uint32_t written = 0;
  // Its answer is ignored: when it fails the buffer still holds zeros, the
  // path comes out empty and the open fails.
  Calls->GetInterfaceDetail(list->Set, &list->Record, detail, required, &written);
  *path = CopyDetailPath(detail, required);
  Calls->Release(detail);
  return HidInterfaceNamed;
}

int ReadAttributes(HidDeviceHandle handle, HidAttributes* attributes) {
  HidAttributesRecord record{};
  record.Size = Calls->AttributesSize;
  if (!Calls->GetAttributes(handle, &record)) return 0;
  *attributes = {record.VendorID, record.ProductID, record.VersionNumber};
  return 1;
}

// Through an open with no access rights when there is one, so that a device
// that refuses reading and writing still says what it is; that handle is
// closed here. Otherwise the read-write handle goes back to the lookup.
int InterfaceAttributes(HidInterfaceList*, const HidPathChar* path, HidAttributes* attributes,
                        HidDeviceHandle* opened) {
  bool gone = false;
  if (Calls->OpenQuery) {
    const HidDeviceHandle query = Calls->OpenQuery(path, &gone);
    if (!query) return gone ? HidInterfaceGone : 0;
    const int known = ReadAttributes(query, attributes);
    Calls->CloseDevice(query);
    return known;
  }
  *opened = Calls->OpenPath(path, &gone);
  if (!*opened) return gone ? HidInterfaceGone : 0;  // neither counted nor closed
  return ReadAttributes(*opened, attributes);
}

HidDeviceHandle OpenPath(const HidPathChar* path) { return Calls->OpenPath(path, nullptr); }

// A device whose identity came through an open with no access rights is
// there as long as that open still works, whether or not it may be opened
// for reading and writing: a refused one is present but cannot be opened.
int CanOpen(const HidPathChar* path) {
  HidDeviceHandle handle = Calls->OpenPath(path, nullptr);
  if (!handle && Calls->OpenQuery) handle = Calls->OpenQuery(path, nullptr);
  if (!handle) return 0;
  Calls->CloseDevice(handle);
  return 1;
}

int CloseDevice(HidDeviceHandle handle) { return Calls->CloseDevice(handle); }

int GetFeature(HidDeviceHandle handle, std::uint8_t* buffer, std::uint32_t length) {
  return Calls->GetFeature ? Calls->GetFeature(handle, buffer, length) : 0;
}

}  // namespace

HidPlatform SetupApiPlatform(const SetupApiCalls* calls) {
  Calls = calls;
  return {ListInterfaces, FreeInterfaces, NextInterface, InterfaceAttributes,
          OpenPath,       CanOpen,        CloseDevice,   GetFeature};
}
