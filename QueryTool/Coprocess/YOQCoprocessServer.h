#pragma once
// The query tool as the agent's coprocess: the agent starts it with pipes on its standard input
// and output and talks the child-worker protocol over them. The server runs until the agent says
// goodbye, closes the pipe, breaks the protocol, or leaves it idle past the time-out it gave.

#include <functional>

class YOQEvalContext;
class YoqTimingInspectorInterrupterPortHelper;

// The agent's pipe ends, moved above the standard descriptors and closed on exec, so that no
// program an inspector starts inherits them; standard input and output then read and write
// "/dev/null". False when a descriptor could not be moved or opened.
struct CoprocessPipes {
  int read = -1;
  int write = -1;
};
bool MoveCoprocessPipes(CoprocessPipes& pipes);

// Serves the agent over the moved pipes (which it closes). The helper's stop test watches the
// read end while the server runs. Returns when the server ends, for whatever reason.
void RunCoprocessServer(YOQEvalContext& context, YoqTimingInspectorInterrupterPortHelper& helper,
                        CoprocessPipes pipes, std::function<void()> loopStart);
