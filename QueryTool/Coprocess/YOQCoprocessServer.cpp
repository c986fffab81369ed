#include "QueryTool/Coprocess/YOQCoprocessServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "Processes/ChildWorker/Worker.h"
#include "Processes/FileDescriptor.h"
#include "QueryTool/Coprocess/YOQChildRequestHandler.h"
#include "QueryTool/Coprocess/YOQEvalContext.h"
#include "QueryTool/Coprocess/YoqTimingInspectorInterrupterPortHelper.h"

namespace {

// Points the standard descriptor at the null device.
bool PointAtNull(int standard) {
  int const null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null == -1) return false;
  bool const moved = ::dup2(null, standard) == standard;
  ::close(null);
  return moved;
}

}  // namespace

bool MoveCoprocessPipes(CoprocessPipes& pipes) {
  pipes.read = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  pipes.write = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (pipes.read == -1 || pipes.write == -1) return false;
  return PointAtNull(STDIN_FILENO) && PointAtNull(STDOUT_FILENO);
}

void RunCoprocessServer(YOQEvalContext& context, YoqTimingInspectorInterrupterPortHelper& helper,
                        CoprocessPipes pipes, std::function<void()> loopStart) {
  FileDescriptor input(pipes.read);
  FileDescriptor output(pipes.write);
  int const previousStop = helper.StopDescriptor();
  helper.SetStopDescriptor(pipes.read);
  try {
    YOQChildRequestHandler handler(context, std::move(loopStart));
    ChildWorker::Worker worker(handler);
    worker.init(input, output);
    worker.work();
  } catch (ChildWorker::Error const&) {
    // The agent has gone, broke the protocol or was told of a failed request: the server ends.
  } catch (std::exception const& error) {
    std::fprintf(stderr, "yoq: the coprocess ended: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "yoq: the coprocess ended on an unexpected error\n");
  }
  helper.SetStopDescriptor(previousStop);
}
