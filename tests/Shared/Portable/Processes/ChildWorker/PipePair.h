#pragma once
// Pipes between a parent's endpoint and a child's inside the test process: what one writes the
// other reads.

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "Processes/ChildWorker/PipeInterface.h"

namespace ChildWorkerTest {

// The four ends of the two pipes.
struct PipeEnds {
  PipeEnds() {
    int down[2];
    int up[2];
    if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    parentRead.Reset(up[0]);
    childWrite.Reset(up[1]);
    childRead.Reset(down[0]);
    parentWrite.Reset(down[1]);
  }
  FileDescriptor parentRead;
  FileDescriptor parentWrite;
  FileDescriptor childRead;
  FileDescriptor childWrite;
};

struct PipePair {
  PipePair() : parent(ChildWorker::kParent), child(ChildWorker::kChild) {
    PipeEnds ends;
    childWriteFd = ends.childWrite.Get();
    parent.init(ends.parentRead, ends.parentWrite);
    child.init(ends.childRead, ends.childWrite);
  }

  // Raw bytes into the parent's input, as if the child had written them.
  void ChildSends(std::string const& bytes) const {
    ssize_t const written = write(childWriteFd, bytes.data(), bytes.size());
    if (written != ssize_t(bytes.size())) throw std::runtime_error("short write");
  }

  ChildWorker::PipeInterface parent;
  ChildWorker::PipeInterface child;
  int childWriteFd = -1;
};

}  // namespace ChildWorkerTest
