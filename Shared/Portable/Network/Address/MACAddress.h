#pragma once
// Hardware (MAC) addresses and their text: six dash-separated pairs of hex digits, and a long
// form of twenty groups that some adapter settings carry, of which the last eight bytes count.

#include <cstdint>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UStringRef.h"

class NotAMACAddress : public DebuggableException {};

// The address in the low bits, its first byte most significant: 00-1a-2b-3c-4d-5e is
// 0x001a2b3c4d5e.
using MACAddress = std::uint64_t;

// The low 48 bits as "00-1a-2b-3c-4d-5e"; higher bits are ignored.
ConstDataOfCapacity<17> MACAddressToText(MACAddress address);

// Six groups of one or two hex digits (up to 17 bytes), or with the long form allowed twenty
// groups when the text is longer than 17 bytes (and shorter than 60). Throws NotAMACAddress for
// lengths, missing dashes and groups above ff, and NotANumeral or NumeralTooLarge for a group that
// is not a hexadecimal numeral.
MACAddress TextToMACAddress(ConstData text, bool longFormAllowed = false);
MACAddress UTextToMACAddress(UStringRef<UTF8> const& text, bool longFormAllowed = false);
