#pragma once
// A receiver that keeps the bytes and counts its starts and ends, so that a writer's own calls on
// its output show.

#include <string>

#include "Core/Streams/DataReceiver.h"

namespace zln_test {

class CountingReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { ++starts; }
  void Receive(ConstData data) override { bytes.append(data.AsStringView()); }
  void ReceiveEnd() override { ++ends; }
  std::string bytes;
  int starts = 0;
  int ends = 0;
};

}  // namespace zln_test
