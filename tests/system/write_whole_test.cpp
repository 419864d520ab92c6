// Standard output and error each take one text at a time: what two threads
// write at once comes out as two whole texts, never mixed, also when the
// system takes each only in part (a pipe whose reader drains it slowly).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <thread>

#include "system/system.h"

namespace {

// How many runs of one character the text is made of.
int Runs(const std::string& text) {
  int runs = 0;
  for (std::size_t i = 0; i < text.size(); ++i) runs += i == 0 || text[i] != text[i - 1];
  return runs;
}

// Two texts written at once through `write` to `fd`, as the pipe's reader got them.
std::string WrittenTogether(int fd, void (*write)(std::string_view), const std::string& one, const std::string& other) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "";
  const int saved = dup(fd);
  dup2(pipeEnds[1], fd);
  close(pipeEnds[1]);
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
      got.append(buffer, static_cast<std::size_t>(n));
  });
  std::thread first([&] { write(one); });
  std::thread second([&] { write(other); });
  first.join();
  second.join();
  // The pipe ends for the reader once no descriptor writes to it.
  dup2(saved, fd);
  close(saved);
  reader.join();
  close(pipeEnds[0]);
  return got;
}

TEST(WriteWhole, TwoThreadsTextsComeOutWholeOnEachStream) {
  // Each many times a pipe's buffer, so the system takes it in parts.
  const std::string as(1 << 20, 'a'), bs(1 << 20, 'b');
  const struct {
    const char* Name;
    int Fd;
    void (*Write)(std::string_view);
  } streams[] = {{"stdout", STDOUT_FILENO, WriteOut}, {"stderr", STDERR_FILENO, WriteErr}};
  for (const auto& s : streams) {
    for (int round = 0; round < 5; ++round) {
      const std::string got = WrittenTogether(s.Fd, s.Write, as, bs);
      ASSERT_EQ(got.size(), as.size() + bs.size()) << s.Name;
      EXPECT_EQ(Runs(got), 2) << s.Name << ", round " << round;
    }
  }
}

}  // namespace
