#include "Crypto/PKCS7/PKCS7Attributes.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdint>

#include "Crypto/ASN1/ASN1Values.h"

AutoX509Attribute NewX509Attribute() {
  X509_ATTRIBUTE* const attribute = X509_ATTRIBUTE_new();
  if (!attribute) throw NewX509AttributeFailed();
  return AutoX509Attribute(attribute);
}

AutoX509Attribute NewX509Attribute(int nid, int asn1Type, void* value) {
  X509_ATTRIBUTE* const attribute = X509_ATTRIBUTE_create(nid, asn1Type, value);
  if (!attribute) throw NewX509AttributeFailed();
  return AutoX509Attribute(attribute);
}

AutoX509Attribute NewBooleanX509Attribute(int nid, bool value) {
  // A BOOLEAN keeps its value in the pointer's place; OpenSSL stores any non-null as 255.
  return NewX509Attribute(nid, V_ASN1_BOOLEAN, value ? reinterpret_cast<void*>(std::intptr_t(1)) : nullptr);
}

AutoX509Attribute NewX509Attribute(int nid, AutoASN1UTCTime time) {
  AutoX509Attribute attribute = NewX509Attribute(nid, V_ASN1_UTCTIME, time.Get());
  time.Release();
  return attribute;
}

AutoX509Attribute NewX509Attribute(int nid, AutoASN1OctetString octets) {
  AutoX509Attribute attribute = NewX509Attribute(nid, V_ASN1_OCTET_STRING, octets.Get());
  octets.Release();
  return attribute;
}

AutoX509Attribute NewOctetStringX509Attribute(int nid, ConstData bytes) {
  return NewX509Attribute(nid, NewASN1OctetString(bytes));
}

AutoX509Attribute ContentTypeAttribute(int contentTypeNID) {
  // Objects of the built-in table are static: OpenSSL does not free them with the attribute.
  return NewX509Attribute(NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(contentTypeNID));
}

AutoX509Attribute SigningTimeAttribute(AutoASN1UTCTime time) {
  return NewX509Attribute(NID_pkcs9_signingTime, std::move(time));
}

AutoX509Attribute MessageDigestAttribute(OpenSSLHashValue const& digest) {
  return NewOctetStringX509Attribute(NID_pkcs9_messageDigest, digest.Bytes());
}

AutoX509Attribute DuplicateX509Attribute(X509_ATTRIBUTE* attribute) {
  X509_ATTRIBUTE* const copy = attribute ? X509_ATTRIBUTE_dup(attribute) : nullptr;
  if (!copy) throw DuplicateX509AttributeFailed();
  return AutoX509Attribute(copy);
}

AutoX509AttributeStack CreateX509AttributeStack() {
  STACK_OF(X509_ATTRIBUTE)* const stack = sk_X509_ATTRIBUTE_new_null();
  if (!stack) throw CreateX509AttributeStackFailed();
  return AutoX509AttributeStack(stack);
}

void AddAttribute(AutoX509AttributeStack& stack, AutoX509Attribute attribute) {
  if (stack.IsEmpty() || attribute.IsEmpty() || sk_X509_ATTRIBUTE_push(stack.Get(), attribute.Get()) <= 0) {
    throw X509_ATTRIBUTE_push_Failed();
  }
  attribute.Release();
}

void AddAttributes(AutoX509AttributeStack& stack, STACK_OF(X509_ATTRIBUTE) * others) {
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(others); ++i) {
    AddAttribute(stack, DuplicateX509Attribute(sk_X509_ATTRIBUTE_value(others, i)));
  }
}

AutoX509AttributeStack DuplicateX509AttributeStack(STACK_OF(X509_ATTRIBUTE) * stack) {
  AutoX509AttributeStack copy = CreateX509AttributeStack();
  AddAttributes(copy, stack);
  return copy;
}

AutoX509AttributeStack MakeSignatureAttributeStack(OpenSSLHashValue const& digest, int contentTypeNID,
                                                   AutoASN1UTCTime signingTime) {
  AutoX509AttributeStack stack = CreateX509AttributeStack();
  AddAttribute(stack, ContentTypeAttribute(contentTypeNID));
  AddAttribute(stack, SigningTimeAttribute(std::move(signingTime)));
  AddAttribute(stack, MessageDigestAttribute(digest));
  return stack;
}

AutoX509AttributeStack MakeCountersignatureAttributeStack(OpenSSLHashValue const& digest,
                                                          AutoASN1UTCTime signingTime) {
  AutoX509AttributeStack stack = CreateX509AttributeStack();
  AddAttribute(stack, SigningTimeAttribute(std::move(signingTime)));
  AddAttribute(stack, MessageDigestAttribute(digest));
  return stack;
}

std::uint64_t X509AttributeStackWrittenSizeBound(STACK_OF(X509_ATTRIBUTE) * stack) {
  int const length =
      stack ? ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(stack), nullptr, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN))
            : 0;
  if (length <= 0) throw X509AttributeStackWrittenSizeBoundFailed();
  return std::uint64_t(length);
}

void WriteX509AttributeStack(Buffer& buffer, STACK_OF(X509_ATTRIBUTE) * stack) {
  std::uint64_t const length = X509AttributeStackWrittenSizeBound(stack);
  if (buffer.RoomLength() < length) throw WriteX509AttributeStackFailed();
  unsigned char* out = buffer.Cursor();
  int const written =
      ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(stack), &out, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
  if (written <= 0) throw WriteX509AttributeStackFailed();
  buffer.Advance(std::uint64_t(written));
}
