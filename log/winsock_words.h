// Words for the common WinSock error codes, for a system that has no text
// for them (Wine has none for most). Platform-free, so the table is checked
// on every build.
#pragma once

#include <string>

// "Address already in use (WSAEADDRINUSE)" for 10048: the words Linux's
// strerror gives the matching errno, and the code's name. An empty string
// for a code the table does not know.
std::string WinsockCodeText(unsigned long code);
