#pragma once
// The status picture: a static control that shows one icon at its own size.
#include <windows.h>

#include <cstdint>

// Gives a freshly made static control the picture behaviour and an empty
// picture. The control keeps its top left corner for good; its size follows
// each icon it is given.
void MakeStatusImageView(HWND view);

// Shows icon slot k (0 to 5) in the main window's image view; an empty slot
// blanks the view. Slots out of range are ignored.
void ShowStatusIcon(std::int32_t slot);

// The pictures painted for dpi: the largest set not larger than its scale,
// so a picture is never blown up. At 96 DPI, and below the first set, the
// slots' own pictures. Shows the slot on screen again in its new size.
void UseStatusPicturesForDpi(int dpi);
// Drops the pictures of UseStatusPicturesForDpi, once no view shows them.
void FreeStatusPicturesForDpi();
