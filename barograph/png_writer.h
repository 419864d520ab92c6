#pragma once
// PNG output, where the platform offers it.
#include <cstdio>

#include "barograph/barograph.h"

bool PngOutputOffered();
// True when the whole picture went into the file (which stays open, maybe
// unflushed); after a failed write errno says why.
bool WritePicturePng(const Picture& picture, std::FILE* file);
