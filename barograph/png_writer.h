#pragma once
// PNG output, where the platform offers it.
#include "barograph/barograph.h"

bool PngOutputOffered();
// True when the file was written.
bool WritePicturePng(const Picture& picture, const char* path);
