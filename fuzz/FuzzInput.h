#pragma once
// What the fuzz targets share. A target gets one byte string per run; the first bytes may choose
// a mode or the lengths of the pieces a stream is fed in, the rest is the text under test. A
// broken promise (a round trip that changes the value, a streamed result that differs from the
// whole one) aborts, which libFuzzer and the corpus replayer both report as a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Bytes.h"

namespace fuzz {

[[noreturn]] inline void Fail(char const* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void Check(bool holds, char const* what) {
  if (!holds) Fail(what);
}

// A stream fed whole and in pieces must come to the same outcome: when the two differ, both are
// printed before the check fails.
inline void CheckSameOutcome(std::string const& whole, std::string const& pieces, char const* what) {
  if (whole == pieces) return;
  std::fprintf(stderr, "whole: %s\npieces: %s\n", whole.c_str(), pieces.c_str());
  Fail(what);
}

// Targets whose inputs gain nothing but time past a size skip longer ones. A size sweep replays
// large generated inputs through the same checks instead: ZLN_FUZZ_SIZE_SWEEP set (to anything
// but "0") lifts those caps.
inline bool SizeSweep() {
  static bool const on = [] {
    char const* const value = std::getenv("ZLN_FUZZ_SIZE_SWEEP");
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
  }();
  return on;
}

inline bool OverCap(std::size_t size, std::size_t cap) { return size > cap && !SizeSweep(); }

// Takes control bytes from the front of the input; an exhausted input gives zeros.
class InputCursor {
 public:
  InputCursor(std::uint8_t const* data, std::size_t size) : m_data(data), m_end(data + size) {}

  std::uint8_t TakeByte() { return m_data == m_end ? 0 : *m_data++; }
  // At most `count` bytes.
  ConstData Take(std::size_t count) {
    std::size_t const n = count < Left() ? count : Left();
    ConstData const taken(m_data, m_data + n);
    m_data += n;
    return taken;
  }
  ConstData Rest() const { return ConstData(m_data, m_end); }
  std::string_view RestText() const {
    return std::string_view(reinterpret_cast<char const*>(m_data), Left());
  }
  std::size_t Left() const { return static_cast<std::size_t>(m_end - m_data); }

 private:
  std::uint8_t const* m_data;
  std::uint8_t const* m_end;
};

// The text cut into pieces whose lengths (0 to 15) cycle through the seed bytes; an empty
// piece is kept, since a stream must tolerate it too. Without seed bytes, the text whole.
inline std::vector<ConstData> Pieces(ConstData text, ConstData seed) {
  std::vector<ConstData> pieces;
  std::size_t offset = 0;
  // Seeds of zeros alone would never reach the end: past the bound the rest is one piece.
  std::size_t const bound = 2 * text.size() + 16;
  for (std::size_t turn = 0; !seed.empty() && offset < text.size() && pieces.size() < bound; ++turn) {
    std::size_t const n = seed.begin()[turn % seed.size()] % 16u;
    pieces.push_back(text.Middle(offset, offset + n));
    offset = pieces.back().end() - text.begin();
  }
  if (offset < text.size() || pieces.empty()) pieces.push_back(text.From(offset));
  return pieces;
}

inline std::string AsString(ConstData data) {
  return std::string(reinterpret_cast<char const*>(data.begin()), data.size());
}

}  // namespace fuzz

// The entry point every target defines; the replayer and libFuzzer call it.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);
