#pragma once
// The Windows side of the status pictures.
#include <windows.h>

#include "shell/status_icons.h"

// The Windows calls the icons are made, measured and released with, in one
// table so that tests can watch them.
struct IconSystemCalls {
  decltype(&::GlobalAlloc) GlobalAlloc;
  decltype(&::GlobalFree) GlobalFree;
  decltype(&::CreateIconFromResourceEx) CreateIconFromResourceEx;
  decltype(&::CreateIconFromResource) CreateIconFromResource;
  decltype(&::GetIconInfo) GetIconInfo;
  decltype(&::DeleteObject) DeleteObject;
  decltype(&::DestroyIcon) DestroyIcon;
};
// The calls in use; the real ones unless a test has put in its own.
extern IconSystemCalls IconSystem;
extern const IconSystemCalls WindowsIconSystem;
