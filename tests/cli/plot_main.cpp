// The plot command on its own, for the tests and the measurements.
#include "cli/plot.h"

int main(int argc, char** argv) { return RunPlotCommand(argc - 1, argv + 1); }
