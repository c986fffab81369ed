#pragma once
// Pieces of a text each in storage of its own, sized exactly, so that a filter reading past the
// end of a chunk reads outside it (which the address sanitizer reports) instead of finding the
// next piece's first byte there.

#include <string_view>
#include <vector>

#include "Core/Bytes.h"

namespace relevance_comments_test {

class SeparatePieces {
 public:
  explicit SeparatePieces(std::vector<std::string_view> const& texts) {
    m_storage.reserve(texts.size());
    for (std::string_view text : texts) {
      m_storage.emplace_back(text.begin(), text.end());
      std::vector<unsigned char> const& bytes = m_storage.back();
      m_pieces.emplace_back(bytes.data(), bytes.data() + bytes.size());
    }
  }
  // Cut in two at the byte.
  static SeparatePieces Split(std::string_view text, std::size_t cut) {
    return SeparatePieces({text.substr(0, cut), text.substr(cut)});
  }
  // One piece per byte.
  static SeparatePieces Bytes(std::string_view text) {
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < text.size(); ++i) bytes.push_back(text.substr(i, 1));
    return SeparatePieces(bytes);
  }

  std::vector<ConstData> const& Pieces() const { return m_pieces; }

 private:
  std::vector<std::vector<unsigned char>> m_storage;
  std::vector<ConstData> m_pieces;
};

}  // namespace relevance_comments_test
