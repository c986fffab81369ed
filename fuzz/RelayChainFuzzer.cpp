// The relay chain a registration reply names, as the relay-chain log line gives it. The first
// byte chooses the relay flag. The chain part must stay one line, within its bound, and end with
// this agent's client node; with the relay flag the relay node comes just before it.

#include <string>

#include "Client/Relays/Registration/RelayChain/RelayChainMessage.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  bool const relay = (input.TakeByte() & 1) != 0;
  std::string_view const chain = input.RestText();
  RelayChainMessage const message("fuzz-host");
  std::string const text = message.ChainText(chain, relay, 4711);
  if (chain.empty()) {
    fuzz::Check(text == "N/A", "an empty chain is not written as N/A");
    return 0;
  }
  fuzz::Check(text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos, "a chain broke the line");
  std::string const client = " - c:4711(fuzz-host)";
  std::string const relayNode = "r:4711(fuzz-host)";
  fuzz::Check(text.size() >= client.size() && text.compare(text.size() - client.size(), client.size(), client) == 0,
              "the chain does not end with the client node");
  std::size_t const limit = RelayChainMessage::kMaximumChainBytes + 3 + relayNode.size() + client.size();
  fuzz::Check(text.size() <= limit, "the chain part outgrew its bound");
  if (relay) {
    std::string const tail = relayNode + client;
    fuzz::Check(text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0,
                "the relay node does not come before the client node");
  } else {
    std::string kept(chain.substr(0, RelayChainMessage::kMaximumChainBytes));
    for (char& c : kept)
      if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    fuzz::Check(text.compare(0, kept.size(), kept) == 0, "the chain was not kept whole");
  }
  return 0;
}
