/*
 * Encodes and decodes OpenSSL stacks by an ASN.1 item the caller passes, which must describe a
 * stack of the same members. Null stacks are encoded as empty ones. Writing to a buffer sizes the
 * encoding first, and the buffer or input position moves only after success.
 */
#include "Crypto/X509/X509StackCoding.h"

#include <openssl/asn1t.h>
#include <openssl/crypto.h>
#include <openssl/stack.h>

#include <climits>

namespace zln_x509 {

namespace {

struct DisposeStack {
  void operator()(OPENSSL_STACK* stack) const { OPENSSL_sk_free(stack); }
};

// The stack to encode: the given one, or an empty one of our own for null.
class EncodableStack {
 public:
  explicit EncodableStack(OPENSSL_STACK* stack)
      : m_empty(stack ? nullptr : OPENSSL_sk_new_null()), m_stack(stack) {}
  // Frees only the substitute made for null; the caller's stack is borrowed and left alone.
  // Freeing null does nothing.
  ~EncodableStack() { OPENSSL_sk_free(m_empty); }
  EncodableStack(EncodableStack const&) = delete;
  EncodableStack& operator=(EncodableStack const&) = delete;
  ASN1_VALUE* Value() const { return reinterpret_cast<ASN1_VALUE*>(m_stack ? m_stack : m_empty); }

 private:
  OPENSSL_STACK* m_empty;
  OPENSSL_STACK* m_stack;
};

}  // namespace

std::uint64_t StackWrittenSize(OPENSSL_STACK* stack, ASN1_ITEM const* item) {
  EncodableStack const value(stack);
  if (!value.Value()) return 0;
  int const length = ASN1_item_i2d(value.Value(), nullptr, item);
  // A null stack still has a length, 2 for an item that writes an empty set as tag and zero
  // length, so 0 is left to mean failure.
  return length > 0 ? std::uint64_t(length) : 0;
}

bool WriteStack(Buffer& buffer, OPENSSL_STACK* stack, ASN1_ITEM const* item) {
  std::uint64_t const length = StackWrittenSize(stack, item);
  if (length == 0 || buffer.RoomLength() < length) return false;
  EncodableStack const value(stack);
  unsigned char* cursor = buffer.Cursor();
  if (ASN1_item_i2d(value.Value(), &cursor, item) <= 0) return false;
  buffer.AdvanceTo(cursor);
  return true;
}

bool WriteStackString(std::string& out, OPENSSL_STACK* stack, ASN1_ITEM const* item) {
  EncodableStack const value(stack);
  if (!value.Value()) return false;
  unsigned char* der = nullptr;
  int const length = ASN1_item_i2d(value.Value(), &der, item);
  if (length < 0) return false;
  out.assign(reinterpret_cast<char const*>(der), std::size_t(length));
  OPENSSL_free(der);
  return true;
}

bool ReadStack(ConstBuffer& input, OPENSSL_STACK* into, ASN1_ITEM const* item, void (*freeMember)(void*)) {
  if (!into || input.RemainingLength() > std::uint64_t(LONG_MAX)) return false;
  unsigned char const* cursor = input.Cursor();
  ASN1_VALUE* decoded = nullptr;
  // Decodes into a fresh stack, so malformed input returns before the target's members are
  // touched.
  if (!ASN1_item_d2i(&decoded, &cursor, long(input.RemainingLength()), item)) return false;
  auto* const fresh = reinterpret_cast<OPENSSL_STACK*>(decoded);
  while (OPENSSL_sk_num(into) > 0) freeMember(OPENSSL_sk_pop(into));
  // Taking from the front and pushing at the back keeps the decoded order. A member whose push
  // fails is in neither stack, so it is freed by itself.
  while (OPENSSL_sk_num(fresh) > 0) {
    void* const member = OPENSSL_sk_shift(fresh);
    if (!OPENSSL_sk_push(into, member)) {
      freeMember(member);
      OPENSSL_sk_pop_free(fresh, freeMember);
      return false;
    }
  }
  // The members now belong to the target, so only the emptied stack is freed.
  OPENSSL_sk_free(fresh);
  input.AdvanceTo(cursor);
  return true;
}

}  // namespace zln_x509
