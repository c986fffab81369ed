#pragma once
// Receivers that record the calls they get as text, so that a test compares whole call sequences.

#include <string>
#include <vector>

#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"

namespace zln_test {

// "Start", "Receive(bytes)", "End".
class RecordingDataReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { calls.push_back("Start"); }
  void Receive(ConstData data) override { calls.push_back("Receive(" + MakeString(data) + ")"); }
  void ReceiveEnd() override { calls.push_back("End"); }

  std::vector<std::string> calls;
};

// "Start(p)", "Text(bytes)", "Break(start,end)", "End(p)".
class RecordingLineReceiver : public LineReceiver {
 public:
  void Start(unsigned long long position) override {
    calls.push_back("Start(" + std::to_string(position) + ")");
  }
  void Receive(ConstData text) override { calls.push_back("Text(" + MakeString(text) + ")"); }
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override {
    calls.push_back("Break(" + std::to_string(lineBreak.Start()) + "," + std::to_string(lineBreak.End()) +
                    ")");
  }
  void ReceiveEnd(unsigned long long position) override {
    calls.push_back("End(" + std::to_string(position) + ")");
  }

  std::vector<std::string> calls;
};

}  // namespace zln_test
