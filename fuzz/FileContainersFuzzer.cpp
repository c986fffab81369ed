// Compressed containers from elsewhere: the reader (with a limit on what it may expand to) and
// the compression remover fed in pieces. Both fail only with their own errors, the remover gives
// the same whether fed whole or in pieces, and where the reader reads a payload the remover
// passes on the same bytes.

#include <string>

#include "Files/Containers/FileContainers.h"
#include "Files/FileErrors.h"
#include "fuzz/FuzzInput.h"

namespace {

constexpr std::uint64_t kReaderLimit = 1 << 20;

class LimitedCollector : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { text.clear(); }
  void Receive(ConstData data) override {
    if (text.size() + data.size() > 2 * kReaderLimit) throw UntrustedByteLimitExceeded();
    text.append(data.AsChars(), data.size());
  }
  void ReceiveEnd() override {}
  std::string text;
};

// The output, or empty with `failed` set.
std::string Remove(std::vector<ConstData> const& pieces, bool& failed) {
  LimitedCollector collector;
  CompressionRemover remover;
  failed = false;
  try {
    remover(collector).Start();
    for (ConstData piece : pieces) remover.Receive(piece);
    remover.ReceiveEnd();
  } catch (ZlibException const&) {
    failed = true;
  } catch (UntrustedByteLimitExceeded const&) {
    failed = true;
  }
  return failed ? std::string() : collector.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  ConstData const seed = input.Take(input.TakeByte() % 8);
  ConstData const container = input.Rest();

  bool readerFailed = false;
  std::string payload;
  try {
    ConstDataReader source(container);
    CompressedFileReader reader(source);
    reader.SetLimit(kReaderLimit);
    payload = ReadReader(reader);
  } catch (FileStartingBytesNotRecognized const&) {
    readerFailed = true;
  } catch (NoMoreData const&) {
    readerFailed = true;
  } catch (ZlibException const&) {
    readerFailed = true;
  } catch (UntrustedByteLimitExceeded const&) {
    readerFailed = true;
  }

  bool wholeFailed = false;
  bool piecesFailed = false;
  std::string const whole = Remove({container}, wholeFailed);
  std::string const pieces = Remove(fuzz::Pieces(container, seed), piecesFailed);
  fuzz::Check(wholeFailed == piecesFailed && whole == pieces, "the remover fed in pieces differs");
  if (!readerFailed) fuzz::Check(!wholeFailed && whole == payload, "the remover and the reader disagree");
  return 0;
}
