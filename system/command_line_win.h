#pragma once
// Windows command lines made of arguments, read back by CommandLineToArgvW
// and the C runtime exactly as they went in: for the launcher, the reader's
// log-on entry and the window's.
#include <string>
#include <vector>

// One argument as CommandLineToArgvW and the C runtime read it back: as it
// is when it needs no quotes, else quoted with its backslashes and quotes
// escaped.
std::wstring QuotedCommandArgument(const std::wstring& argument);

// The program, quoted, then each argument quoted: a command line that hands
// every argument over unchanged.
std::wstring CommandLineOf(const std::wstring& program, const std::vector<std::wstring>& arguments);
