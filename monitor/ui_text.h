#pragma once
// Text as the window toolkit takes it: UTF-16 on Windows, UTF-8 elsewhere.
#include <string>
#include <string_view>

#ifdef _WIN32
using UiChar = wchar_t;
#define UI_TEXT(s) L##s
#else
using UiChar = char;
#define UI_TEXT(s) s
#endif

using UiString = std::basic_string<UiChar>;

// The one place where UTF-8 becomes the toolkit's text. Malformed input
// becomes U+FFFD on Windows; on other platforms the bytes pass unchanged.
UiString UiStringFromUtf8(std::string_view utf8);
