#include "barograph/png_writer.h"

// The Windows build carries no graphics library; SVG is its one output.
bool PngOutputOffered() { return false; }

bool WritePicturePng(const Picture&, std::FILE*) { return false; }
