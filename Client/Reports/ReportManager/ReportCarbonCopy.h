#pragma once
// Carbon copies of reports: the plain text appended to a copy file as the report is written,
// and the opening of such a file in a copy folder that only the agent may read.

#include <string>

#include "Core/Streams/DataReceiver.h"

// A file that cannot be written ends the copy and leaves the report alone. Owns the descriptor.
class CarbonCopyReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  explicit CarbonCopyReceiver(int fd) : m_fd(fd) {}
  ~CarbonCopyReceiver() override;
  CarbonCopyReceiver(CarbonCopyReceiver const&) = delete;
  CarbonCopyReceiver& operator=(CarbonCopyReceiver const&) = delete;
  void Start() override {}
  void Receive(ConstData data) override;
  void ReceiveEnd() override {}

 private:
  int m_fd;
};

// Creates the folder (0700, so only the agent reads what the server sees) and opens the copy
// new (0600), replacing a file of that name; the name is never followed through a link. -1 on
// failure.
int OpenCopyFile(std::string const& folder, std::string const& name);
