#pragma once
// Text as the window toolkit takes it: UTF-16 on Windows, UTF-8 elsewhere.
#include <string>

#ifdef _WIN32
using UiChar = wchar_t;
#define UI_TEXT(s) L##s
#else
using UiChar = char;
#define UI_TEXT(s) s
#endif

using UiString = std::basic_string<UiChar>;
