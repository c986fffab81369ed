#pragma once
// One node of a relay chain as the relay-chain log writes it: a one-letter tag ("s" server,
// "r" relay, "c" client), ":", the computer id in decimal and the computer name in parentheses,
// "c:4711(desk-12)"; and the chain part of a line. The chain comes from the relay's reply, so the
// reading of it is a library of its own that the fuzz target links without the managers.

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/StringFamily/UString.h"

class RelayChainMessage {
 public:
  // The machine's computer name, read now (defined with the registration manager, which links
  // the reader of the name).
  RelayChainMessage();
  explicit RelayChainMessage(std::string computerName) : m_computerName(std::move(computerName)) {}

  AutoUString<UTF8> RelayChainNode(UStringRef<UTF8> const& tag, std::uint64_t computerId) const;

  // The chain part of a log line for the chain a relay sent: "N/A" for none, else the chain
  // (at most kMaximumChainBytes of it) followed by " - " and this agent's client node. With the
  // relay flag the chain's last node (from the tag before its last ":") gives way to this
  // agent's relay node; a chain with no such node is kept whole and the relay node follows it
  // after " - ". Line breaks and NULs become spaces, so that the line stays one line.
  std::string ChainText(std::string_view chain, bool relay, std::uint64_t computerId) const;

  static constexpr std::size_t kMaximumChainBytes = 8192;

 private:
  std::string m_computerName;
};
