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
