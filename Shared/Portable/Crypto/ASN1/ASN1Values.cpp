/*
 * Wraps OpenSSL's ASN.1 functions so that new objects go straight into an owner and failures to
 * create or change one become exceptions. The setters and the copying functions treat null as a
 * failure, while reading a bit or octets from null gives false or empty data. Times are written
 * from second counts and read back digit by digit into a TimeObject.
 */
#include "Crypto/ASN1/ASN1Values.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <ctime>

AutoASN1BitString NewASN1BitString() {
  ASN1_BIT_STRING* const bits = ASN1_BIT_STRING_new();
  if (!bits) throw NewASN1BitStringFailed();
  return AutoASN1BitString(bits);
}

bool GetBit(ASN1_BIT_STRING* bits, unsigned int index) {
  // OpenSSL takes the index as an int, so a larger one would turn negative in the cast. A bit past
  // the end of the string reads as false.
  if (!bits || index > unsigned(INT_MAX)) return false;
  return ASN1_BIT_STRING_get_bit(bits, int(index)) != 0;
}

void SetBit(ASN1_BIT_STRING* bits, unsigned int index, bool value) {
  if (!bits || index > unsigned(INT_MAX) || ASN1_BIT_STRING_set_bit(bits, int(index), value ? 1 : 0) != 1) {
    throw ASN1BitStringSetBitFailed();
  }
}

AutoASN1Integer NewASN1Integer() {
  ASN1_INTEGER* const integer = ASN1_INTEGER_new();
  if (!integer) throw NewASN1IntegerFailed();
  return AutoASN1Integer(integer);
}

AutoASN1Integer NewASN1Integer(long value) {
  // Owned before the value is set, so the integer is freed if Set throws.
  AutoASN1Integer integer = NewASN1Integer();
  Set(integer.Get(), value);
  return integer;
}

void Set(ASN1_INTEGER* integer, long value) {
  if (!integer || ASN1_INTEGER_set(integer, value) != 1) throw ASN1IntegerSetFailed();
}

// A stored -1 gives the same result as a value that does not fit.
long AsLong(ASN1_INTEGER* integer) { return ASN1_INTEGER_get(integer); }

AutoASN1OctetString NewASN1OctetString() {
  ASN1_OCTET_STRING* const octets = ASN1_OCTET_STRING_new();
  if (!octets) throw NewASN1OctetStringFailed();
  return AutoASN1OctetString(octets);
}

AutoASN1OctetString NewASN1OctetString(ConstData bytes) {
  AutoASN1OctetString octets = NewASN1OctetString();
  SetOctetString(octets.Get(), bytes);
  return octets;
}

void SetOctetString(ASN1_OCTET_STRING* octets, ConstData bytes) {
  // The size is checked before the cast because OpenSSL takes a negative length as a request to
  // measure the bytes as a zero-terminated string.
  if (!octets || bytes.size() > std::uint64_t(INT_MAX) ||
      ASN1_OCTET_STRING_set(octets, bytes.begin(), int(bytes.size())) != 1) {
    throw ASN1OctetStringSetFailed();
  }
}

AutoASN1OctetString DuplicateASN1OctetString(ASN1_OCTET_STRING* octets) {
  ASN1_OCTET_STRING* const copy = octets ? ASN1_OCTET_STRING_dup(octets) : nullptr;
  if (!copy) throw DuplicateASN1OctetStringFailed();
  return AutoASN1OctetString(copy);
}

ConstData AsConstData(ASN1_OCTET_STRING* octets) {
  if (!octets) return ConstData();
  return ConstData(ASN1_STRING_get0_data(octets), std::size_t(ASN1_STRING_length(octets)));
}

AutoASN1UTCTime NewASN1UTCTime(long secondsFromNow) {
  ASN1_TIME* const time = X509_gmtime_adj(nullptr, secondsFromNow);
  if (!time) throw NewASN1UTCTimeFailed();
  return AutoASN1UTCTime(time);
}

AutoASN1UTCTime NewASN1UTCTime(TimeObject const& when) {
  // The difference is handed on as a time_t, so this relies on a default TimeObject standing for
  // the start of 1970 in UTC and on the subtraction yielding seconds.
  TimeObject const epoch;
  std::time_t const seconds = static_cast<std::time_t>(when - epoch);
  ASN1_TIME* const time = ASN1_TIME_set(nullptr, seconds);
  if (!time) throw NewASN1UTCTimeFailed();
  return AutoASN1UTCTime(time);
}

AutoASN1UTCTime NewASN1UTCTimeNow() {
  ASN1_TIME* const time = X509_gmtime_adj(nullptr, 0);
  if (!time) throw NewASN1UTCTimeNowFailed();
  return AutoASN1UTCTime(time);
}

TimeObject ReadASN1_TIME(ASN1_TIME const* time) {
  if (!time) throw InvalidASN1_TIME();
  unsigned char const* const text = ASN1_STRING_get0_data(time);
  int const length = ASN1_STRING_length(time);
  // The length test comes before the index, which keeps text[length - 1] inside the string.
  if (!text || (length != 13 && length != 15) || text[length - 1] != 'Z') throw InvalidASN1_TIME();
  for (int i = 0; i < length - 1; ++i) {
    if (text[i] < '0' || text[i] > '9') throw InvalidASN1_TIME();
  }
  auto two = [&](int at) { return unsigned(text[at] - '0') * 10 + unsigned(text[at + 1] - '0'); };
  // For 20310704120000Z the base is 2: the century is 20, the year 2000 + 31 and the month 07. For
  // 991231235959Z the base is 0, and the leading 9 selects 19, giving 1999.
  int const base = length - 13;  // the last twelve digits start here
  unsigned century = 0;
  if (length == 13) {
    century = text[0] >= '5' ? 19 : 20;
  } else {
    century = two(0);
  }
  TimeObject result(
      DateRecord{static_cast<std::uint8_t>(two(base + 4)), static_cast<Month>(two(base + 2)),
                 century * 100 + two(base)},
      TimeOfDay{static_cast<std::uint8_t>(two(base + 6)), static_cast<std::uint8_t>(two(base + 8)),
                static_cast<std::uint8_t>(two(base + 10))},
      TimeZone());
  // Digits alone still allow a month 13 or an hour 25; those are refused here.
  if (!result.Valid()) throw InvalidASN1_TIME();
  return result;
}

AutoAuthorityKeyID NewAuthorityKeyID() {
  AUTHORITY_KEYID* const keyID = AUTHORITY_KEYID_new();
  if (!keyID) throw NewAuthorityKeyID_Failed();
  return AutoAuthorityKeyID(keyID);
}

AutoAuthorityKeyID MakeAuthorityKeyID(X509* certificate) {
  if (!certificate) throw MakeAuthorityKeyID_Failed();
  // Purpose -1 tests no purpose. The call serves to have OpenSSL parse and cache the certificate's
  // extensions, among them the key identifier asked for next; its result is not used.
  X509_check_purpose(certificate, -1, 0);
  ASN1_OCTET_STRING const* const subjectKeyID = X509_get0_subject_key_id(certificate);
  if (!subjectKeyID) throw MakeAuthorityKeyID_Failed();
  AutoAuthorityKeyID keyID = NewAuthorityKeyID();
  // The certificate keeps ownership of its identifier and the new object frees its own, so sharing
  // the pointer would free it twice.
  keyID.Get()->keyid = ASN1_OCTET_STRING_dup(subjectKeyID);
  if (!keyID.Get()->keyid) throw MakeAuthorityKeyID_Failed();
  return keyID;
}
