#pragma once
// The HID entry-point table, bound by name once at start-up. The table
// itself, HidApi, is declared per platform in hid_api_win.h and
// hid_api_linux.h.

// Loads the HID and device-setup modules and looks up every entry point;
// a missing one leaves its slot null. Always 0.
int BindHidApi();
// Releases the modules that were loaded. Always 0.
int UnbindHidApi();
