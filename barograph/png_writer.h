#pragma once
// PNG output, where the platform offers it.
#include "barograph/barograph.h"

int PngOutputOffered();
// 1 when the file was written.
int WritePicturePng(const Picture& picture, const char* path);
