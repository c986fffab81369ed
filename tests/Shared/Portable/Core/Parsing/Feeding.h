#pragma once
// The lexer and parser are streaming: a text must read the same however it is cut into the
// pieces of Receive calls. SameFedAnyWay feeds a text whole, byte by byte (with empty pieces
// between the bytes), and cut in two at every byte, and expects every feeding to give the
// record the whole text gives.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Bytes.h"
#include "Core/Streams/DataReceiver.h"

namespace zln_test {

using Pieces = std::vector<ConstData>;

inline std::vector<Pieces> Feedings(std::string_view text) {
  ConstData const all(text);
  std::vector<Pieces> feedings{{all}};
  Pieces bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes.push_back(all.Middle(i, i + 1));
    bytes.push_back(all.Middle(i + 1, i + 1));
  }
  feedings.push_back(bytes);
  for (std::size_t cut = 1; cut < text.size(); ++cut) feedings.push_back({all.First(cut), all.From(cut)});
  return feedings;
}

inline std::string Describe(Pieces const& pieces) {
  std::string text;
  for (ConstData const& piece : pieces) {
    text += '[';
    text += MakeString(piece);
    text += ']';
  }
  return text;
}

// Start, every piece, ReceiveEnd. Each piece is handed over in a heap block of its own size,
// freed after its Receive, so that reading past its end, or keeping it, is caught.
inline void Feed(DataReceiver& receiver, Pieces const& pieces) {
  receiver.Start();
  for (ConstData const& piece : pieces) {
    std::unique_ptr<unsigned char[]> const copy(new unsigned char[piece.size()]);
    if (!piece.empty()) std::memcpy(copy.get(), piece.begin(), piece.size());
    receiver.Receive(ConstData(copy.get(), copy.get() + piece.size()));
  }
  receiver.ReceiveEnd();
}

// `run` feeds the pieces (through Feed) and returns a record of what came out, exceptions
// included. Returns the record of the whole text.
template <typename Run>
std::string SameFedAnyWay(std::string_view text, Run run) {
  std::vector<Pieces> const feedings = Feedings(text);
  std::string const whole = run(feedings.front());
  for (std::size_t i = 1; i < feedings.size(); ++i) {
    EXPECT_EQ(run(feedings[i]), whole) << "text \"" << text << "\" fed as " << Describe(feedings[i]);
  }
  return whole;
}

}  // namespace zln_test
