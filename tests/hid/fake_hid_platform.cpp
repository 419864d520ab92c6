#include "tests/hid/fake_hid_platform.h"

#include <errno.h>

#include <cstdlib>
#include <cstring>

FakeHidPlatform* Fake = nullptr;

namespace {

char SetToken;

void Fault(const std::string& what) { Fake->Faults.push_back(what); }

void Note(std::string line) {
  if (!Fake->Quiet) Fake->Log.push_back(std::move(line));
}

bool Injected(FakeOp op) { return Fake->FailHook && Fake->FailHook(op, Fake->CurrentInterface); }

bool IsFakeGuid(const HidGuid* guid) { return guid && std::memcmp(guid, &FakeGuid, sizeof FakeGuid) == 0; }

std::uint32_t DetailSize(const FakeInterface& f) {
  if (f.ReportedSize) return f.ReportedSize;
  const std::size_t chars = f.Path.size() + (f.Unterminated ? 0 : 1);
  return static_cast<std::uint32_t>(FakeDetailPathOffset + chars * sizeof(HidPathChar));
}

const FakeInterface* InterfaceOf(HidDeviceSet set, const HidInterfaceRecord* record) {
  if (set != &SetToken) Fault("detail of a foreign set");
  if (!record || record->Size != FakeInterfaceRecordSize) Fault("interface record size not set");
  if (!record || record->Reserved < 1000 || record->Reserved - 1000 >= Fake->Interfaces.size()) {
    Fault("interface record never filled");
    return nullptr;
  }
  return &Fake->Interfaces[record->Reserved - 1000];
}

FakeHandle* HandleOf(HidDeviceHandle handle, const char* call) {
  for (const auto& h : Fake->Handles) {
    if (h.get() == handle) {
      if (!h->Open) Fault(std::string(call) + " on a closed handle");
      return h.get();
    }
  }
  Fault(std::string(call) + " on a foreign handle");
  return nullptr;
}

void GetInterfaceClass(HidGuid* guid) {
  Note("guid");
  *guid = FakeGuid;
}

HidDeviceSet CreateInterfaceSet(const HidGuid* guid) {
  Note("set");
  if (!IsFakeGuid(guid)) Fault("set made for another class");
  if (Fake->SetFails || Injected(FakeOp::Set)) return nullptr;
  ++Fake->SetsCreated;
  return &SetToken;
}

void DestroyInterfaceSet(HidDeviceSet set) {
  Note("destroy");
  if (set != &SetToken) Fault("destroyed a foreign set");
  if (Fake->SetsDestroyed >= Fake->SetsCreated) Fault("set destroyed twice");
  ++Fake->SetsDestroyed;
}

int EnumInterface(HidDeviceSet set, const HidGuid* guid, std::uint32_t index, HidInterfaceRecord* record) {
  Note("enum " + std::to_string(index));
  if (set != &SetToken) Fault("enumerated a foreign set");
  if (!IsFakeGuid(guid)) Fault("enumerated another class");
  if (record->Size != FakeInterfaceRecordSize) Fault("interface record size not set");
  if (index >= Fake->Interfaces.size() || index >= Fake->EnumFailsAt) return 0;
  Fake->CurrentInterface = index;
  if (Injected(FakeOp::Enum)) return 0;
  record->InterfaceClassGuid = FakeGuid;
  record->Flags = 1;
  record->Reserved = 1000 + index;
  return 1;
}

int GetInterfaceDetail(HidDeviceSet set, HidInterfaceRecord* record, void* detail, std::uint32_t size,
                       std::uint32_t* required) {
  const FakeInterface* f = InterfaceOf(set, record);
  if (!f) return 0;
  const std::uint32_t needed = DetailSize(*f);
  if (!detail) {
    Note("size " + f->Path);
    if (size != 0) Fault("size query with a size");
    if (!required || *required != 0) Fault("required size not cleared before the query");
    if (required && !f->SizeUnknown && !Injected(FakeOp::Size)) *required = needed;
    return 0;
  }
  Note("detail " + f->Path);
  if (!Fake->LiveBlocks.count(detail)) Fault("detail buffer not from the platform");
  if (size != needed) Fault("detail buffer of the wrong size");
  std::uint32_t declared = 0;
  std::memcpy(&declared, detail, sizeof declared);
  if (declared != FakeDetailFixedSize) Fault("detail size field not set");
  if (f->DetailFails) return 0;
  auto* bytes = static_cast<unsigned char*>(detail);
  std::size_t at = FakeDetailPathOffset;
  for (const char c : f->Path) {
    if (at + sizeof(HidPathChar) > size) break;
    const auto wide = static_cast<HidPathChar>(c);
    std::memcpy(bytes + at, &wide, sizeof wide);
    at += sizeof wide;
  }
  if (!f->Unterminated && at + sizeof(HidPathChar) <= size) std::memset(bytes + at, 0, sizeof(HidPathChar));
  return 1;
}

void* AllocateZeroed(std::size_t bytes) {
  Note("alloc");
  if (Fake->Interfaces.at(Fake->CurrentInterface).AllocationFails || Injected(FakeOp::Alloc)) return nullptr;
  void* block = std::calloc(1, bytes);
  Fake->LiveBlocks.insert(block);
  ++Fake->Allocations;
  return block;
}

void Release(void* block) {
  Note("release");
  if (!Fake->LiveBlocks.erase(block)) Fault("released a block twice or one never handed out");
  ++Fake->Releases;
  std::free(block);
}

HidDeviceHandle OpenAs(const char* what, const HidPathChar* path, bool* gone, bool query) {
  if (gone) *gone = false;
  std::string narrow;
  for (const HidPathChar* p = path; *p; ++p) narrow.push_back(static_cast<char>(*p));
  Note(what + narrow);
  for (std::size_t i = 0; i < Fake->Interfaces.size(); ++i) {
    const FakeInterface& f = Fake->Interfaces[i];
    if (f.Path != narrow || narrow.empty()) continue;
    Fake->CurrentInterface = i;
    // The hook may unplug it.
    const bool refused = f.OpenFails || (f.Held && !query) || Injected(FakeOp::Open);
    if (f.Gone && gone) *gone = true;
    if (f.Gone || refused) return nullptr;
    Fake->Handles.push_back(std::make_unique<FakeHandle>(FakeHandle{i, true, f.Path}));
    ++Fake->Opens;
    return Fake->Handles.back().get();
  }
  return nullptr;
}

HidDeviceHandle OpenPath(const HidPathChar* path, bool* gone) { return OpenAs("open ", path, gone, false); }

int CloseDevice(HidDeviceHandle handle) {
  Note("close " + Fake->PathOf(handle));
  FakeHandle* h = HandleOf(handle, "close");
  if (!h || !h->Open) return 0;
  h->Open = false;
  ++Fake->Closes;
  return 1;
}

int GetAttributes(HidDeviceHandle handle, HidAttributesRecord* attributes) {
  Note("attributes " + Fake->PathOf(handle));
  const FakeHandle* h = HandleOf(handle, "attributes");
  if (attributes->Size != FakeAttributesSize) Fault("attributes size not set");
  if (!h) return 0;
  if (h->Interface >= Fake->Interfaces.size() || Fake->Interfaces[h->Interface].Path != h->Path) {
    Fault("attributes of a device that has gone");
    return 0;
  }
  const FakeInterface& f = Fake->Interfaces[h->Interface];
  if (f.AttributesFail || Injected(FakeOp::Attributes)) {
    // What a careless caller would take for the barometer.
    attributes->VendorID = 0x2015;
    attributes->ProductID = 0x0802;
    return 0;
  }
  attributes->VendorID = f.Vendor;
  attributes->ProductID = f.Product;
  attributes->VersionNumber = f.Version;
  return 1;
}

int GetFeature(HidDeviceHandle handle, std::uint8_t* buffer, std::uint32_t length) {
  Note("feature");
  Fake->FeatureHandle = handle;
  Fake->FeatureBuffer = buffer;
  Fake->FeatureLength = length;
  for (const auto& h : Fake->Handles) {
    if (h.get() == handle) Fake->CurrentInterface = h->Interface;
  }
  for (std::size_t i = 0; i < Fake->FeatureBytes.size() && i < length; ++i) buffer[i] = Fake->FeatureBytes[i];
  const int result = Injected(FakeOp::Feature) ? 0 : Fake->FeatureResult;
  Fake->LastFeatureCounted = result == 1;
  return result;
}

#ifndef _WIN32
int HidapiInit() { return 0; }
int HidapiExit() { return 0; }

hid_device_info* HidapiEnumerate(unsigned short vendor, unsigned short product) {
  Note("set");
  if (vendor != 0 || product != 0) Fault("enumeration narrowed by hidapi");
  if (Fake->SetFails || Injected(FakeOp::Set) || Fake->Interfaces.empty()) return nullptr;
  hid_device_info* head = nullptr;
  hid_device_info** next = &head;
  for (std::size_t i = 0; i < Fake->Interfaces.size(); ++i) {
    const FakeInterface& f = Fake->Interfaces[i];
    Fake->CurrentInterface = i;
    auto* info = new hid_device_info{};
    info->path = strdup(f.Path.c_str());
    if (!f.AttributesFail && !Injected(FakeOp::Attributes)) {
      info->vendor_id = f.Vendor;
      info->product_id = f.Product;
      info->release_number = f.Version;
    }
    *next = info;
    next = &info->next;
  }
  ++Fake->SetsCreated;
  return head;
}

void HidapiFreeEnumeration(hid_device_info* list) {
  DestroyInterfaceSet(&SetToken);
  while (list) {
    hid_device_info* next = list->next;
    std::free(list->path);
    delete list;
    list = next;
  }
}

hid_device* HidapiOpenPath(const char* path) { return static_cast<hid_device*>(OpenPath(path, nullptr)); }

void HidapiClose(hid_device* device) { CloseDevice(device); }

int HidapiGetFeatureReport(hid_device* device, unsigned char* data, std::size_t length) {
  return GetFeature(device, data, static_cast<std::uint32_t>(length)) == 1 ? static_cast<int>(length) : -1;
}

int HidapiNodeAccessError(const char* path) {
  Note(std::string("access ") + path);
  for (std::size_t i = 0; i < Fake->Interfaces.size(); ++i) {
    if (Fake->Interfaces[i].Path != path) continue;
    Fake->CurrentInterface = i;
    const bool refused = Fake->Interfaces[i].OpenFails || Injected(FakeOp::Open);
    if (Fake->Interfaces[i].Gone) return ENOENT;
    return refused ? EACCES : 0;
  }
  return ENOENT;
}

// Why an open failed: only a device that has gone says so; the rest is
// left to the access check.
int HidapiNodeOpenError(const char* path) {
  Note(std::string("probe ") + path);
  for (const FakeInterface& f : Fake->Interfaces) {
    if (f.Path == path) return f.Gone ? ENOENT : f.OpenFails ? EACCES : 0;
  }
  return ENOENT;
}

// A refused node is explained as a plain file without udev, at once.
HidNodeState HidapiDescribeNode(const char* path) {
  Note(std::string("describe ") + path);
  return {};
}
std::string HidapiRuleFolder() { return ""; }
double HidapiSeconds() { return 0; }
#endif

}  // namespace

HidDeviceHandle FakeOpenQuery(const HidPathChar* path, bool* gone) { return OpenAs("query ", path, gone, true); }

FakeHidPlatform::FakeHidPlatform() {
  Table.GetInterfaceClass = GetInterfaceClass;
  Table.EnumInterface = EnumInterface;
  Table.GetInterfaceDetail = GetInterfaceDetail;
  Table.GetAttributes = GetAttributes;
  Table.GetFeature = GetFeature;
  Table.CreateInterfaceSet = CreateInterfaceSet;
  Table.DestroyInterfaceSet = DestroyInterfaceSet;
  Table.OpenPath = OpenPath;
  Table.OpenQuery = nullptr;  // a test puts FakeOpenQuery in
  Table.CloseDevice = CloseDevice;
  Table.AllocateZeroed = AllocateZeroed;
  Table.Release = Release;
  Table.InterfaceRecordSize = FakeInterfaceRecordSize;
  Table.DetailFixedSize = FakeDetailFixedSize;
  Table.DetailPathOffset = FakeDetailPathOffset;
  Table.AttributesSize = FakeAttributesSize;
  Platform = SetupApiPlatform(&Table);
#ifndef _WIN32
  Hidapi = {HidapiInit,
            HidapiExit,
            HidapiEnumerate,
            HidapiFreeEnumeration,
            HidapiOpenPath,
            HidapiClose,
            HidapiGetFeatureReport,
            HidapiNodeAccessError,
            HidapiNodeOpenError,
            HidapiDescribeNode,
            HidapiRuleFolder,
            HidapiSeconds,
            nullptr,
            nullptr,
            nullptr};
#endif
}

FakeHidPlatform::~FakeHidPlatform() {
  for (void* block : LiveBlocks) std::free(block);
}

int FakeHidPlatform::OpenHandles() const {
  int n = 0;
  for (const auto& h : Handles) n += h->Open ? 1 : 0;
  return n;
}

bool FakeHidPlatform::IsOpen(HidDeviceHandle handle) const {
  for (const auto& h : Handles) {
    if (h.get() == handle) return h->Open;
  }
  return false;
}

std::string FakeHidPlatform::PathOf(HidDeviceHandle handle) const {
  for (const auto& h : Handles) {
    if (h.get() == handle) return h->Path;
  }
  return "";
}

std::vector<std::string> FakeHidPlatform::LogOf(std::initializer_list<const char*> words) const {
  std::vector<std::string> out;
  for (const std::string& line : Log) {
    for (const char* w : words) {
      const std::string word = w;
      if (line.compare(0, word.size(), word) == 0 && (line.size() == word.size() || line[word.size()] == ' ')) {
        out.push_back(line);
        break;
      }
    }
  }
  return out;
}
