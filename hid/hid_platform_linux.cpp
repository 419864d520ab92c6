// The device lookup's platform operations on Linux: the layer over hidapi.
#include <cstddef>
#include <cstdlib>

#include "hid/hid_api_linux.h"
#include "hid/hid_platform.h"

namespace {

void* AllocateZeroed(std::size_t bytes) { return std::calloc(1, bytes); }

void Release(void* block) { std::free(block); }

}  // namespace

HidPlatform NativeHidPlatform() {
  HidPlatform p{};
  p.GetInterfaceClass = HidApi.HidD_GetHidGuid;
  p.EnumInterface = HidApi.SetupDiEnumDeviceInterfaces;
  p.GetInterfaceDetail = HidApi.SetupDiGetDeviceInterfaceDetailW;
  p.GetAttributes = HidApi.HidD_GetAttributes;
  p.GetFeature = HidApi.HidD_GetFeature;
  p.CreateInterfaceSet = HidLayerCreateInterfaceSet;
  p.DestroyInterfaceSet = HidLayerDestroyInterfaceSet;
  p.OpenPath = HidLayerOpenPath;
  p.CloseDevice = HidLayerCloseDevice;
  p.AllocateZeroed = AllocateZeroed;
  p.Release = Release;
  p.InterfaceRecordSize = sizeof(HidInterfaceRecord);
  p.DetailFixedSize = sizeof(HidInterfaceDetail);
  p.DetailPathOffset = offsetof(HidInterfaceDetail, DevicePath);
  p.AttributesSize = sizeof(HidAttributes);
  return p;
}
