#pragma once
// The system's own words, and on Windows the UTF-16 it speaks: what the log's
// files, the endpoint, the console and the time zone all need of the system,
// without the rest of the file layer. One implementation per platform.
#include <string>
#include <string_view>

// The system's words for an error code (errno; on Windows a system or
// Winsock error, in English).
std::string SystemErrorText(unsigned long code);

#ifdef _WIN32
// The system's names and messages are UTF-16, the program's texts UTF-8.
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(const wchar_t* wide);
#endif
