#pragma once
// How every operation that can fail says why. It returns whether it worked
// (true, a handle, a pointer) and, when it did not, fills the Failure it was
// handed: the program's own sentence, and beside it the system's words for
// the error when the system gave any. The two are kept apart so each layer
// can put its sentence in front, and the doctor can tell whose words are whose.
// Header only: every room uses it, whatever it links.
#include <string>
#include <utility>

struct Failure {
  std::string Why;     // the program's words, outermost first: "cannot log to /x.csv"; may be ""
  std::string System;  // the system's: "Permission denied"; "" when the failure is the program's own
};

// The failure as one text: "Why: System", or whichever of the two there is.
inline std::string FailureText(const Failure& failure) {
  if (failure.Why.empty()) return failure.System;
  if (failure.System.empty()) return failure.Why;
  return failure.Why + ": " + failure.System;
}
// Puts a sentence in front of what a lower layer said: "cannot serve on :80"
// before "no waiter for its thread" gives "cannot serve on :80: no waiter...".
inline void PutInFront(Failure& failure, const std::string& why) {
  failure.Why = failure.Why.empty() ? why : why + ": " + failure.Why;
}
// A failure of the program's own, with no system error behind it.
inline Failure OwnFailure(std::string why) { return Failure{std::move(why), ""}; }
// Fills failure with the program's own words and gives false, so a check
// reads "if (...) return Refused(failure, "...");".
inline bool Refused(Failure& failure, std::string why) {
  failure = OwnFailure(std::move(why));
  return false;
}
// A failure the system reported, in its words, without a sentence yet.
inline Failure SystemFailure(std::string words) { return Failure{"", std::move(words)}; }
