// Reading a 50 MB multipart message whose parts are Base64: the message reader, the multipart
// splitter, each part read as a message and its body decoded, beside a memchr scan for the line
// ends of the same bytes (the bandwidth floor of anything that looks at every line). Then the
// Base64 decoding alone beside OpenSSL's EVP decoder over the same encoded text.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Multipart.h"
#include "Formats/MIME/TransferEncodings.h"
#include "PairedRatio.h"

namespace {

constexpr std::size_t targetSize = 50u * 1000u * 1000u;
constexpr std::size_t partBytes = 57u * 1000u;  // 1000 lines of 76 characters per part

struct Input {
  std::string message;
  std::string base64;  // the encoded text of every part, lines and all
  std::int64_t decodedBytes = 0;
};

Input MakeInput() {
  Input input;
  std::string raw(partBytes, '\0');
  std::uint32_t seed = 2463534242u;
  for (char& c : raw) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    c = char(seed);
  }
  std::string const encoded = Base64Encode(ConstData(std::string_view(raw)));
  std::string lines;
  for (std::size_t at = 0; at < encoded.size(); at += 76) lines += encoded.substr(at, 76) + "\r\n";
  input.message = "Content-Type: multipart/mixed; boundary=\"zz\"\r\nMIME-Version: 1.0\r\n\r\n";
  while (input.message.size() < targetSize) {
    input.message +=
        "--zz\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    input.message += lines;
    input.base64 += lines;
    input.decodedBytes += std::int64_t(raw.size());
  }
  input.message += "--zz--\r\n";
  return input;
}

Input const& TheInput() {
  static Input const input = MakeInput();
  return input;
}

class ByteCounter : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override {}
  void Receive(ConstData data) override { count += std::int64_t(data.size()); }
  void ReceiveEnd() override {}
  std::int64_t count = 0;
};

// Every part is read as a message; its body goes to the Base64 decoder.
class PartBodies : public MessageReceiver {
 public:
  explicit PartBodies(DataReceiver& target) { m_decoder(target); }
  void Start(unsigned long long) override {}
  DataReceiver& StartField(unsigned long long, ConstData) override { return DataReceiver::Ignore(); }
  void EndField(unsigned long long) override {}
  LineReceiver& StartBody(unsigned long long) override { return m_decoder; }
  void ReceiveEnd(unsigned long long) override {}

 private:
  Base64DecodingDataMaker m_decoder;
};

class TopMessage : public MessageReceiver {
 public:
  explicit TopMessage(LineReceiver& body) : m_body(&body) {}
  void Start(unsigned long long) override {}
  DataReceiver& StartField(unsigned long long, ConstData) override { return DataReceiver::Ignore(); }
  void EndField(unsigned long long) override {}
  LineReceiver& StartBody(unsigned long long) override { return *m_body; }
  void ReceiveEnd(unsigned long long) override {}

 private:
  LineReceiver* m_body;
};

__attribute__((noinline)) std::int64_t ReadMultipart(std::string const& message, std::int64_t decodedBytes) {
  ByteCounter counter;
  PartBodies parts(counter);
  MessageMaker partReader(parts);
  static constexpr unsigned char zz[] = {'z', 'z'};
  MultipartSplitter splitter(partReader, UStringRef<UTF8>(zz, zz + 2));
  TopMessage top(splitter);
  MessageMaker reader(top);
  LineMaker lines(reader);
  lines.Start();
  // In pieces of 64 KiB, as a file or socket reader hands them on.
  for (std::size_t at = 0; at < message.size(); at += 65536)
    lines.Receive(ConstData(message.data() + at, std::min<std::size_t>(65536, message.size() - at)));
  lines.ReceiveEnd();
  return counter.count == decodedBytes ? std::int64_t(message.size()) : -1;
}

__attribute__((noinline)) std::int64_t ScanLines(std::string const& text) {
  std::int64_t bytes = 0;
  char const* p = text.data();
  char const* const end = p + text.size();
  while (p < end) {
    auto const* lf = static_cast<char const*>(std::memchr(p, '\n', std::size_t(end - p)));
    char const* const lineEnd = lf != nullptr ? lf + 1 : end;
    bytes += lineEnd - p;
    p = lineEnd;
  }
  benchmark::DoNotOptimize(bytes);
  return bytes;
}

// One output area for both sides, made once, so that neither pays for fresh pages.
std::vector<unsigned char>& OutputFor(std::string const& text) {
  static std::vector<unsigned char> out(text.size() / 4 * 3 + 4);
  return out;
}

__attribute__((noinline)) std::int64_t DecodeOurs(std::string const& text) {
  std::vector<unsigned char>& out = OutputFor(text);
  Base64Decoder decoder;
  ConstBuffer input{ConstData(std::string_view(text))};
  Buffer output(Data(out.data(), out.data() + out.size()));
  decoder(input, output);
  return std::int64_t(output.FilledLength());
}

__attribute__((noinline)) std::int64_t DecodeOpenSSL(std::string const& text) {
  std::vector<unsigned char>& out = OutputFor(text);
  EVP_ENCODE_CTX* context = EVP_ENCODE_CTX_new();
  EVP_DecodeInit(context);
  int written = 0;
  int total = 0;
  if (EVP_DecodeUpdate(context, out.data(), &written, reinterpret_cast<unsigned char const*>(text.data()),
                       int(text.size())) < 0)
    total = -1;
  total += written;
  EVP_DecodeFinal(context, out.data() + total, &written);
  total += written;
  EVP_ENCODE_CTX_free(context);
  return total;
}

void MultipartReading(benchmark::State& state) {
  Input const& input = TheInput();
  std::int64_t const size = std::int64_t(input.message.size());
  PairedRatio::Run(
      state, size, size, [&] { return ReadMultipart(input.message, input.decodedBytes); },
      [&] { return ScanLines(input.message); });
  state.SetBytesProcessed(std::int64_t(state.iterations()) * size);
}

void Base64Decoding(benchmark::State& state) {
  Input const& input = TheInput();
  PairedRatio::Run(
      state, std::int64_t(input.base64.size()), input.decodedBytes, [&] { return DecodeOurs(input.base64); },
      [&] { return DecodeOpenSSL(input.base64); });
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.base64.size()));
}

}  // namespace

BENCHMARK(MultipartReading)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(Base64Decoding)->Unit(benchmark::kMillisecond)->Iterations(4);
