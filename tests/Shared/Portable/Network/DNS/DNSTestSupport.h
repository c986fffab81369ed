#pragma once
// What the DNS and relay-list tests and fuzz targets share: byte strings written as pieces (a
// number is one byte, a text its characters: W({5, "relay", 0}) is the name "relay."), and the
// running of a reader that may refuse its input as malformed.

#include <initializer_list>
#include <string>
#include <string_view>

#include "Core/Bytes.h"
#include "Network/DNS/DNSErrors.h"

namespace dnstest {

struct Piece {
  Piece(int byte) : bytes(1, static_cast<char>(byte)) {}  // NOLINT: a number is a byte
  Piece(char const* text) : bytes(text) {}                // NOLINT: a text is its characters
  std::string bytes;
};

inline std::string W(std::initializer_list<Piece> pieces) {
  std::string bytes;
  for (Piece const& piece : pieces) bytes += piece.bytes;
  return bytes;
}

inline ConstData Of(std::string const& bytes) { return ConstData(std::string_view(bytes)); }
inline std::string Str(ConstData bytes) { return std::string(bytes.AsChars(), bytes.size()); }
// Twelve zero bytes: the room of a header, so that names after it sit where they would in a message.
inline std::string const kHeaderRoom(12, '\0');

// Runs the reading; false when it refused the bytes with one of the errors of malformed DNS
// data (a relay list's too, BadDNSReply). Any other error passes through.
template <typename F>
bool ReadsOrRefuses(F const& read) {
  try {
    read();
    return true;
  } catch (BadDNSReply const&) {
  } catch (BadDNSMessageHeader const&) {
  } catch (BadDNSQuestion const&) {
  } catch (BadDNSRecord const&) {
  } catch (BadDNSCompressedName const&) {
  } catch (BadDNSName const&) {
  } catch (BadDNSIP4Or6AddressRecordData const&) {
  } catch (BadDNSServiceRecordData const&) {
  } catch (BadDNSZelnorTTLRecordData const&) {
  }
  return false;
}

}  // namespace dnstest
