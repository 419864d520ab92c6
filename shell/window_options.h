#pragma once
// The window's command line. Without options the window is as it always was.
#include <string>
#include <vector>

// Takes the arguments after the program's name. False, with why filled,
// for anything it does not know; nothing is applied then.
bool ApplyWindowOptions(const std::vector<std::string>& args, std::string& why);
