#pragma once
// Small helpers of the XML suites: text views of literals, and receivers that collect output.

#include <string>
#include <string_view>

#include "Core/Streams/LineReceiver.h"
#include "Core/StringFamily/UString.h"
#include "Strings/TextReceivers.h"
#include "tests/UStringText.h"

namespace zln_test {

// Everything received, in one string.
class CollectingTextReceiver : public UTextReceiver<UTF8> {
 public:
  void Start(UTF8 const&) override { ++starts; }
  void Receive(ConstArrayOf<unsigned char> units) override {
    text.append(reinterpret_cast<char const*>(units.begin()), units.size());
  }
  void ReceiveEnd() override { ++ends; }
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<unsigned char> units) override {
    return text.size() + units.size();
  }

  std::string text;
  int starts = 0;
  int ends = 0;
};

// The bytes with each line break as a line feed.
class CollectingLineReceiver : public LineReceiver {
 public:
  void Start(unsigned long long) override {}
  void Receive(ConstData bytes) override {
    text.append(reinterpret_cast<char const*>(bytes.begin()), bytes.size());
  }
  void ReceiveLineBreak(Range<unsigned long long>) override { text += '\n'; }
  void ReceiveEnd(unsigned long long) override {}

  std::string text;
};

}  // namespace zln_test
