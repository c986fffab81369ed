#pragma once
// The text forms of IP addresses and subnets. Writing offers five IPv6 styles (the inspectors'
// string casts map to them); reading accepts dotted IPv4, every IPv6 form with "::" and an
// optional dotted IPv4 tail, and a zone after "%". The reader is strict about characters and
// counts and tolerant of leading zeros; it reads text from outside (settings, certificates,
// peers), so it never reads beyond the range it is given.

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UStringRef.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/Address/IPSubnetUnified.h"

class NotAnIPAddress : public DebuggableException {};
class NotAnIPSubnet : public DebuggableException {};

enum enumIPAddressToTextFormat {
  LeadingZeros = 0,        // 4 hex digits a group
  WithIPv4 = 1,            // the last 32 bits as dotted IPv4
  Compressed = 2,          // the longest run of zero groups as "::"
  CompressedWithIPv4 = 3,  // both
  NoLeadingZeros = 4,
};

// The longest address text is 56 bytes: six four-digit groups, a dotted tail, "%" and a 10-byte
// zone. A subnet adds "/" and at most three digits.
using IPAddressText = ConstDataOfCapacity<60>;
using IPSubnetText = ConstDataOfCapacity<68>;

// `asIPv6` writes an IPv4 address from its 16 stored bytes (::a.b.c.d). A separator of 0 is "."
// for IPv4 and ":" for IPv6, a zone separator of 0 is "%"; compression and the dotted tail apply
// only with ":". IPv4 addresses never carry a zone.
IPAddressText IPAddressToText(IPAddressUnified const& address, bool asIPv6 = false,
                              enumIPAddressToTextFormat format = Compressed, char separator = 0,
                              bool withZone = false, char zoneSeparator = 0);
// "{address}/{prefix length}".
IPSubnetText IPSubnetToText(IPSubnetUnified const& subnet, bool asIPv6 = false,
                            enumIPAddressToTextFormat format = Compressed, char separator = 0,
                            bool withZone = false, char zoneSeparator = 0);

// Throw NotAnIPAddress.
IPAddressUnified TextToIPAddress(ConstData text);
IPAddressUnified UTextToIPAddress(UStringRef<UTF8> const& text);
// The invalid value (every field zero) for a text that is not an address; an empty text gives
// 0.0.0.0 marked valid.
IPAddressUnified TryTextToIPAddress(ConstData text);
IPAddressUnified TryUTextToIPAddress(UStringRef<UTF8> const& text);

// "address/prefix length". Throws NotAnIPSubnet (over 60 bytes, no "/"), NotAnIPAddress, the
// numeral errors for the prefix length, SubnetPrefixLengthTooLarge and NonCanonicalSubnetAddress.
IPSubnetUnified TextToIPSubnet(ConstData text);
IPSubnetUnified UTextToIPSubnet(UStringRef<UTF8> const& text);
