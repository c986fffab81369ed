#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Reports/ResultLineReader.h"
#include "tests/TestRoot.h"

namespace {

// The pieces of every line and whether each piece ends its line, for a file of the given text
// read through a buffer whose pieces hold at most `limit` bytes.
std::vector<std::pair<std::string, bool>> Pieces(std::string const& text, std::size_t limit) {
  std::string patternPath = zln_test::TestRootPattern("resultlines-XXXXXX");
  char* const pattern = patternPath.data();
  EXPECT_NE(mkdtemp(pattern), nullptr);
  std::string const path = std::string(pattern) + "/results";
  std::ofstream(path, std::ios::binary) << text;
  std::vector<std::pair<std::string, bool>> pieces;
  {
    ResultLineReader reader(FileLocation(UTF8Ref(path)), limit + 1);
    while (reader.GetNextLine()) {
      pieces.emplace_back(std::string(reader.Piece()), reader.PieceEndsLine());
      while (!reader.PieceEndsLine() && reader.LoadMore())
        pieces.emplace_back(std::string(reader.Piece()), reader.PieceEndsLine());
    }
  }
  std::filesystem::remove_all(pattern);
  return pieces;
}

using P = std::vector<std::pair<std::string, bool>>;

TEST(ResultLineReaderTest, ALastLineThatFillsTheBufferExactlyStillEnds) {
  EXPECT_EQ(Pieces("abcd", 4), (P{{"abcd", true}}));
  EXPECT_EQ(Pieces("abcdefgh", 4), (P{{"abcd", false}, {"efgh", true}}));
  EXPECT_EQ(Pieces("abc\nabcd", 4), (P{{"abc\n", true}, {"abcd", true}}));
  EXPECT_EQ(Pieces("abcde\nx", 4), (P{{"abcd", false}, {"e\n", true}, {"x", true}}));
}

}  // namespace
