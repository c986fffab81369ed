#pragma once
// Relay URLs written as a DNS reply, so that a relay given by URL is read through the same path
// as the relays of a relay list (HostSelection/HostList.h): one service record per URL, one
// address record per distinct numeric host, and a text record per announced hop limit.
//
// A numeric host gets an invented name: one label made of the address text (IPv4 octets joined
// by "_"), followed by the domain's labels. Relay selection recognises an entry made from it by
// that first label and then reaches the relay by its address.

#include <cstdint>
#include <vector>

#include "Core/Buffers.h"
#include "Core/Bytes.h"
#include "Core/StringFamily/UStringRef.h"
#include "Network/Address/IPAddressUnified.h"
#include "Strings/IANANamedTextEncoding.h"

struct ServiceURL {
  UStringRef<UTF8> url;
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  // Dotted labels written in front of the service name in the record's owner name.
  UStringRef<UTF8> ownerPrefix{};
  // The probing hop limit to announce; 255 announces none.
  std::uint8_t hopLimit = 255;
};

// Writes the reply at the buffer's cursor and advances the cursor past it; on any failure the
// cursor stays where it was. The service name and domain are dotted texts written as they are;
// a host name is converted from UTF-8 into the encoding (characters it lacks become "?").
// Throws the name and record writers' errors when the buffer is too small or a label is bad, the
// URL's errors for a URL without a host or with a port that is not a number up to 65535, and
// DNSMessageHeaderTooLong when a count does not fit its 16 bits.
Buffer& MakeDNSReplyFromServiceURLs(Buffer& out, ConstData serviceName, std::vector<ServiceURL> const& urls,
                                    IPPort defaultPort, ConstData domain,
                                    IANANamedTextEncoding const& encoding);

// The address a host text names, marked valid only when it is one: surrounding ASCII white
// space and one pair of square brackets are removed first.
IPAddressUnified ExtractNumericAddress(UStringRef<UTF8> const& host);

// The invented name of the address under the domain, uncompressed. DNSNameTooLong when less
// than 40 bytes of room are left.
Data WriteInventedDNSName(Data room, IPAddressUnified const& address, ConstData domain);
