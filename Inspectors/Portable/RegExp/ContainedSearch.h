#pragma once
// A search of the C library's that may never end, or may end the process. With back references
// its work grows with a high power of the text's length, and some such patterns make it recurse
// until the stack is gone; without them, the pass that places a match's groups can run round a
// loop over an item that may match nothing for ever. The search is one call that nothing can
// interrupt, so such a search runs in a forked copy of the process instead: the copy has a
// limit on its processor time, the caller keeps asking whether the evaluation should stop, and
// a copy that ends without an answer fails the search rather than the agent.

#include <regex.h>

#include <chrono>
#include <cstddef>

struct ContainedSearchLimits {
  // Processor time the copy may use; far more than any search that ends at all takes on a
  // text of the sizes content works with.
  std::chrono::seconds processorTime{2};
  // Time the caller waits for the copy whatever it does: a copy that cannot run (a lock taken
  // by another thread at the fork) is ended then.
  std::chrono::seconds wallTime{10};
};

// regexec's code for the search (0, REG_NOMATCH or its failure), with the positions filled in
// as regexec fills them (their first entry is read first under REG_STARTEND). Throws
// RegExec_Failed with "Complexity too high." when the copy ran out of time, "Out of stack
// space." when it crashed, and "Ran out of memory." when no copy could be made; whatever
// Check_For_Inspector_Interruption throws passes through, after the copy is ended.
int ContainedRegExec(regex_t const* regex, char const* text, int eflags, std::size_t count,
                     regmatch_t* positions, ContainedSearchLimits const& limits = {});
