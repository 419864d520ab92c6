#include "barograph/png_writer.h"

// The Windows build carries no graphics library; SVG is its one output.
int PngOutputOffered() { return 0; }

int WritePicturePng(const Picture&, const char*) { return 0; }
