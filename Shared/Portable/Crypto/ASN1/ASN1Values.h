#pragma once
// OpenSSL's bit strings, integers, octet strings, times and authority key identifiers in their
// owners, and the strict reading of certificate times.

#include "Core/Bytes.h"
#include "Core/Calendar.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"

// Bit strings. Throw NewASN1BitStringFailed, ASN1BitStringSetBitFailed.
AutoASN1BitString NewASN1BitString();
bool GetBit(asn1_string_st* bits, unsigned int index);
// The string grows as needed.
void SetBit(asn1_string_st* bits, unsigned int index, bool value);

// Integers. Throw NewASN1IntegerFailed, ASN1IntegerSetFailed.
AutoASN1Integer NewASN1Integer();
AutoASN1Integer NewASN1Integer(long value);
void Set(asn1_string_st* integer, long value);
// -1 when the value does not fit a long, 0 for null.
long AsLong(asn1_string_st* integer);

// Octet strings. Throw NewASN1OctetStringFailed, ASN1OctetStringSetFailed,
// DuplicateASN1OctetStringFailed.
AutoASN1OctetString NewASN1OctetString();
AutoASN1OctetString NewASN1OctetString(ConstData bytes);
void SetOctetString(asn1_string_st* octets, ConstData bytes);
AutoASN1OctetString DuplicateASN1OctetString(asn1_string_st* octets);
// Points into the string; empty for null.
ConstData AsConstData(asn1_string_st* octets);

// Times. OpenSSL writes UTCTime for the years 1950 to 2049 and GeneralizedTime otherwise.
// Throw NewASN1UTCTimeFailed, NewASN1UTCTimeNowFailed.
AutoASN1UTCTime NewASN1UTCTime(long secondsFromNow);
AutoASN1UTCTime NewASN1UTCTime(TimeObject const& time);
AutoASN1UTCTime NewASN1UTCTimeNow();
// Only the forms certificates use: 13 characters (YYMMDDHHMMSSZ, 19xx for YY from 50) or 15
// (YYYYMMDDHHMMSSZ), digits and a final "Z", a valid date and time. No fractions, no offsets.
// Throws InvalidASN1_TIME.
TimeObject ReadASN1_TIME(asn1_string_st const* time);

// Authority key identifiers. Throw NewAuthorityKeyID_Failed, MakeAuthorityKeyID_Failed.
AutoAuthorityKeyID NewAuthorityKeyID();
// The key identifier is a copy of the certificate's subject key identifier; no issuer or serial.
AutoAuthorityKeyID MakeAuthorityKeyID(x509_st* certificate);
