#include "Client/Relays/Registration/RelayChain/RelayChainMessage.h"

#include "Client/Daemon/ControlManager/Commands/RelayProtocolNames.h"

AutoUString<UTF8> RelayChainMessage::RelayChainNode(UStringRef<UTF8> const& tag, std::uint64_t computerId) const {
  std::string node(AsStringView(tag));
  node += cRELAYCHAIN_DIVIDER_NODE;
  node += std::to_string(computerId);
  node += cRELAYCHAIN_COMPUTER_NAME_OPEN;
  node += m_computerName;
  node += cRELAYCHAIN_COMPUTER_NAME_CLOSE;
  UStringRef<UTF8> const text = UTF8Ref(node);
  return AutoUString<UTF8>(UTF8(), text.begin(), text.end());
}

std::string RelayChainMessage::ChainText(std::string_view chain, bool relay, std::uint64_t computerId) const {
  if (chain.empty()) return "N/A";
  auto node = [&](char const* tag) {
    return std::string(AsStringView(RelayChainNode(UTF8Ref(tag), computerId).Ref()));
  };
  std::string text(chain.substr(0, kMaximumChainBytes));
  if (relay) {
    std::size_t const colon = text.rfind(cRELAYCHAIN_DIVIDER_NODE);
    if (colon != std::string::npos && colon > 0)
      text.erase(colon - 1);
    else
      text += cRELAYCHAIN_DIVIDER;
    text += node(cRELACHAIN_NODE_RELAY);
  }
  text += cRELAYCHAIN_DIVIDER;
  text += node(cRELACHAIN_NODE_CLIENT);
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return text;
}
