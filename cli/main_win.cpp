// The reader on Windows: the wide arguments become UTF-8 for the commands.
#include <windows.h>

#include <string>
#include <vector>

#include "cli/cli.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string word(length > 0 ? static_cast<std::size_t>(length) : 1, '\0');
    if (length > 0) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, word.data(), length, nullptr, nullptr);
    word.resize(word.size() - 1);
    words.push_back(std::move(word));
  }
  std::vector<char*> pointers;
  for (std::string& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  return RunCli(argc, pointers.data());
}
