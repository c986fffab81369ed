#pragma once
// What a child program implements to answer requests through a ChildWorker::Worker.

#include <vector>

namespace ChildWorker {

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // One chunk of a request, with whether it is the last.
  virtual void acceptRequestData(unsigned char const* data, unsigned long length, bool last) = 0;
  // Moves the next response chunk (at most 65,536 bytes) into view; true when it is the last.
  virtual bool fetchResponseData() = 0;
  // The chunk in view.
  virtual std::vector<unsigned char> const& peekResponseData() const = 0;
  // Called once before the child says goodbye.
  virtual void aboutToExit() {}
};

}  // namespace ChildWorker
