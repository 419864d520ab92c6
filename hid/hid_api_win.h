#pragma once
// The HID entry-point table on Windows: hid.dll and two functions of
// setupapi.dll, looked up by name so that a missing one leaves a null slot
// instead of stopping the program from starting.
// clang-format off
#include <windows.h>
#include <setupapi.h>
#include <hidsdi.h>
// clang-format on

struct HidApiTable {
  HMODULE HidModule;
  HMODULE SetupModule;

  // hid.dll
  decltype(&::HidD_GetHidGuid) HidD_GetHidGuid;
  decltype(&::HidD_GetAttributes) HidD_GetAttributes;
  decltype(&::HidD_GetPreparsedData) HidD_GetPreparsedData;
  decltype(&::HidD_FreePreparsedData) HidD_FreePreparsedData;
  decltype(&::HidP_GetCaps) HidP_GetCaps;
  decltype(&::HidD_GetInputReport) HidD_GetInputReport;
  decltype(&::HidD_SetOutputReport) HidD_SetOutputReport;
  decltype(&::HidD_GetFeature) HidD_GetFeature;
  decltype(&::HidD_SetFeature) HidD_SetFeature;
  decltype(&::HidD_GetNumInputBuffers) HidD_GetNumInputBuffers;
  decltype(&::HidD_GetManufacturerString) HidD_GetManufacturerString;
  decltype(&::HidD_GetProductString) HidD_GetProductString;
  decltype(&::HidD_GetSerialNumberString) HidD_GetSerialNumberString;
  decltype(&::HidD_GetIndexedString) HidD_GetIndexedString;

  // setupapi.dll
  decltype(&::SetupDiEnumDeviceInterfaces) SetupDiEnumDeviceInterfaces;
  decltype(&::SetupDiGetDeviceInterfaceDetailW) SetupDiGetDeviceInterfaceDetailW;
};

// Written only by BindHidApi.
extern HidApiTable HidApi;
