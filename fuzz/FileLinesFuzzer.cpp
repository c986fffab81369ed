// Text files read line by line: the first byte chooses the buffer size, the second the encoding
// the caller names, the rest is the file. Whatever the bytes, the loop ends, its lines and
// endings put together give back the file after its byte-order mark, an ending is one of the
// four break forms, and a tolerant conversion of a line never fails. Passes over plain lines
// take whole plain lines among those pieces and land on the next one (see CheckPasses), with
// that buffer and with one large enough for whole blocks.

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "Files/FileLineLoop.h"
#include "Files/FileStrings.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTemporaryFile.h"

namespace {

constexpr std::array<char const*, 6> kEncodings = {"UTF-8",    "ISO-8859-1", "UTF-16LE",
                                                   "UTF-16BE", "Shift_JIS",  "UTF-32LE"};

std::string Bytes(UStringRef<IANANamedTextEncoding> const& text) {
  return std::string(reinterpret_cast<char const*>(text.begin()), text.SizeInBytes());
}

using Piece = std::pair<std::string, std::string>;

// Reads the file again through a read-ahead store, passing over plain lines wherever a whole
// line begins: the lines passed are whole ASCII lines with a lone line feed among the pieces
// delivered, their bytes are counted, and the piece after them is the next one delivered.
void CheckPasses(std::vector<unsigned char>& buffer, FileReadingPath const& path, IANANamedTextEncoding const& named,
                 std::vector<Piece> const& delivered) {
  std::vector<unsigned char> store(64 + buffer.size());
  std::size_t at = 0;
  bool wholeLine = true;
  for (FileLineLoop loop(Data(buffer.data(), buffer.size()), Data(store.data(), store.size()), path, 0, named, true);
       loop.Unfinished(); ++loop, ++at) {
    std::uint64_t bytes = 0;
    std::uint64_t const passed = wholeLine ? loop.PassPlainLines(1 + at % 5 * 1000, bytes) : 0;
    fuzz::Check(at + passed <= delivered.size(), "a pass stays within the file");
    std::uint64_t lineBytes = 0;
    for (std::size_t i = at; i < at + passed; ++i) {
      auto const& [line, ending] = delivered[i];
      fuzz::Check(ending == "\n" && (i == 0 || !delivered[i - 1].second.empty()) &&
                      std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }),
                  "a passed line is a whole plain line");
      lineBytes += line.size() + 1;
    }
    fuzz::Check(bytes == lineBytes, "a pass counts the bytes of its lines");
    at += passed;
    if (!loop.Unfinished()) break;
    fuzz::Check(at < delivered.size() && delivered[at] == Piece(Bytes(loop.Line()), Bytes(loop.LineEnding())),
                "the piece after a pass is the next piece");
    wholeLine = !delivered[at].second.empty();
  }
  fuzz::Check(at == delivered.size(), "passes and pieces cover the file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::size_t const bufferSize = FileLineLoop::kMinimumBufferSize + input.TakeByte() % 57;
  IANANamedTextEncoding const named(kEncodings[input.TakeByte() % kEncodings.size()]);
  ConstData const file = input.Rest();
  FileLocation const location = fuzz::TemporaryFile::The().Write(file);
  BomEaten const eaten = BomEater(file, named);

  std::vector<unsigned char> buffer(bufferSize);
  FileReadingPath path(location);
  std::string rebuilt;
  std::vector<Piece> delivered;
  try {
    std::size_t pieces = 0;
    for (FileLineLoop loop(Data(buffer.data(), buffer.size()), path, 0, named, true); loop.Unfinished();
         ++loop) {
      fuzz::Check(++pieces <= file.size() + 1, "every piece holds a byte");
      std::string const ending = Bytes(loop.LineEnding());
      fuzz::Check(!loop.Line().empty() || !ending.empty(), "no empty piece without an ending");
      rebuilt += Bytes(loop.Line()) + ending;
      delivered.emplace_back(Bytes(loop.Line()), ending);
      loop.TranscodeHelper(UTF8(), loop.Line());
      if (loop.Encoding() == IANANamedTextEncoding("UTF-8") ||
          loop.Encoding() == IANANamedTextEncoding("ISO-8859-1")) {
        fuzz::Check(
            ending.empty() || ending == "\r" || ending == "\n" || ending == "\r\n" || ending == "\n\r",
            "an ending is a break form");
        fuzz::Check(Bytes(loop.Line()).find_first_of("\r\n") == std::string::npos, "a line holds no break");
      }
    }
  } catch (ExpectedFileEncodingMismatch const&) {
    return 0;  // a buffer without one complete character
  }
  fuzz::Check(rebuilt == fuzz::AsString(eaten.text), "the pieces give back the file");

  CheckPasses(buffer, path, named, delivered);
  // Buffers from 130 bytes pass whole blocks by their line feeds' number alone.
  std::vector<unsigned char> large(130 + bufferSize);
  std::vector<Piece> largePieces;
  try {
    for (FileLineLoop loop(Data(large.data(), large.size()), path, 0, named, true); loop.Unfinished(); ++loop)
      largePieces.emplace_back(Bytes(loop.Line()), Bytes(loop.LineEnding()));
  } catch (ExpectedFileEncodingMismatch const&) {
    return 0;
  }
  CheckPasses(large, path, named, largePieces);
  return 0;
}
