// The reader on Windows: the wide arguments become UTF-8 for the commands.
#include <string>
#include <vector>

#include "cli/cli.h"
#include "log/log_file.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) words.push_back(Utf8FromWide(argv[i]));
  std::vector<char*> pointers;
  for (std::string& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  return RunCli(argc, pointers.data());
}
