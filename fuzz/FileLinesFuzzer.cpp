// Text files read line by line: the first byte chooses the buffer size, the second the encoding
// the caller names, the rest is the file. Whatever the bytes, the loop ends, its lines and
// endings put together give back the file after its byte-order mark, an ending is one of the
// four break forms, and a tolerant conversion of a line never fails.

#include <array>
#include <string>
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
  try {
    std::size_t pieces = 0;
    for (FileLineLoop loop(Data(buffer.data(), buffer.size()), path, 0, named, true); loop.Unfinished();
         ++loop) {
      fuzz::Check(++pieces <= file.size() + 1, "every piece holds a byte");
      std::string const ending = Bytes(loop.LineEnding());
      fuzz::Check(!loop.Line().empty() || !ending.empty(), "no empty piece without an ending");
      rebuilt += Bytes(loop.Line()) + ending;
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
  return 0;
}
