#pragma once
// Two endpoints joined by two pipes inside the test process: what one writes the other reads.

#include <fcntl.h>
#include <unistd.h>

#include "Processes/ChildWorker/PipeInterface.h"

namespace ChildWorkerTest {

struct PipePair {
  PipePair() : parent(ChildWorker::kParent), child(ChildWorker::kChild) {
    int down[2];
    int up[2];
    if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    FileDescriptor parentRead(up[0]);
    FileDescriptor parentWrite(down[1]);
    FileDescriptor childRead(down[0]);
    FileDescriptor childWrite(up[1]);
    childWriteFd = up[1];
    parent.init(parentRead, parentWrite);
    child.init(childRead, childWrite);
  }

  // Raw bytes into the parent's input, as if the child had written them.
  void ChildSends(std::string const& bytes) const {
    ssize_t const written = write(childWriteFd, bytes.data(), bytes.size());
    if (written != ssize_t(bytes.size())) throw std::runtime_error("write");
  }

  ChildWorker::PipeInterface parent;
  ChildWorker::PipeInterface child;
  int childWriteFd = -1;
};

}  // namespace ChildWorkerTest
