// What TLS peers and mastheads hand the TLS layer: the payload of the custom CA extension in a
// client's hello, and the masthead's cipher text split into TLS 1.2 ciphers and TLS 1.3 suites.
// The first byte picks the reader. The extension is accepted exactly for its two texts and
// otherwise refused with a decode_error alert; the split keeps every non-empty token once, in
// order, each in the part its exact name calls for.

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Crypto/TLS/TLSCipherList.h"
#include "Crypto/TLS/TLSContexts.h"

namespace {

void Extension(std::string_view payload) {
  int alert = -1;
  int const result = ParseCustomCAIndicationExtCb(nullptr, kCustomCAIndicationExtension, 0,
                                                  reinterpret_cast<unsigned char const*>(payload.data()),
                                                  payload.size(), nullptr, 0, &alert, nullptr);
  bool const known = payload == kCustomCAUsed || payload == kCustomCANotUsed;
  if (result != (known ? 1 : -1)) std::abort();
  if (alert != (known ? -1 : 50)) std::abort();
}

std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  while (!text.empty()) {
    std::size_t const colon = text.find(':');
    std::string_view const token = text.substr(0, colon);
    if (!token.empty()) tokens.push_back(token);
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  return tokens;
}

void Split(std::string_view text) {
  auto const [tls12, tls13] =
      SplitTLSCiphers(AutoNullTerminated<Local8Bit>(UStringRef<Local8Bit>(text.data(), text.data() + text.size()), false));
  std::vector<std::string_view> const suites = Tokens(TLSCipherList::cAllTLS13CipherList);
  std::vector<std::string_view> expected12;
  std::vector<std::string_view> expected13;
  for (std::string_view const token : Tokens(text)) {
    bool isSuite = false;
    for (std::string_view const suite : suites) isSuite = isSuite || token == suite;
    (isSuite ? expected13 : expected12).push_back(token);
  }
  auto const joined = [](std::vector<std::string_view> const& tokens) {
    std::string out;
    for (std::string_view const token : tokens) out.append(out.empty() ? "" : ":").append(token);
    return out;
  };
  if (std::string_view(tls12.Get(), tls12.SizeInUnits()) != joined(expected12)) std::abort();
  if (std::string_view(tls13.Get(), tls13.SizeInUnits()) != joined(expected13)) std::abort();
  if (tls12.Get()[tls12.SizeInUnits()] != '\0' || tls13.Get()[tls13.SizeInUnits()] != '\0') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view const text(reinterpret_cast<char const*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    Extension(text);
  } else {
    Split(text);
  }
  return 0;
}
