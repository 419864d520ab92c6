#pragma once
// Binding the system's HID library once at start-up, and releasing it at
// shutdown. On Windows this fills the HidApi table (hid_api_win.h); on Linux
// it starts and stops hidapi.

// Always 0; a failure shows only as no device ever being found.
int BindHidApi();
// Always 0.
int UnbindHidApi();
