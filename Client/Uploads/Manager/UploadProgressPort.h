#pragma once
// What the inspectors' status context needs of the upload manager: its progress text. The
// upload manager implements it; start-up publishes it while the upload manager exists.

#include <string>

class UploadProgressPort {
 public:
  UploadProgressPort() = default;
  UploadProgressPort(UploadProgressPort const&) = delete;
  UploadProgressPort& operator=(UploadProgressPort const&) = delete;
  virtual ~UploadProgressPort() = default;

  // UTF-8.
  virtual std::string GetUploadProgress() const = 0;
};
