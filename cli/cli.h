#pragma once
// The reader's commands, entered from the platform's main with UTF-8 arguments.

// Exit codes, documented in the manual page and the README.
enum CliExitCode : int {
  ExitRead = 0,         // a reading was printed (doctor: all is well)
  ExitFailure = 1,      // the log or the endpoint could not be used
  ExitUsage = 2,        // bad usage
  ExitNoBarometer = 3,  // no barometer plugged in
  ExitCannotOpen = 4,   // present, but it cannot be opened
  ExitReadFailed = 5,   // opened, but the report could not be read
};

int RunCli(int argc, char** argv);
