// The reader on Linux: the arguments are UTF-8 already.
#include "cli/cli.h"

int main(int argc, char** argv) { return RunCli(argc, argv); }
