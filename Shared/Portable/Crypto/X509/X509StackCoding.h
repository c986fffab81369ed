#pragma once
// The DER form shared by certificate stacks and revocation-list stacks: a [1] IMPLICIT SET OF
// the members. Being a DER SET OF, the members are written in ascending order of their
// encodings whatever the order in the stack; reading gives them in the order of the encoding.
// For the two stack readers only; OpenSSL's headers are included by their sources.

#include <cstdint>
#include <string>

#include "Core/Buffers.h"

struct ASN1_ITEM_st;
struct stack_st;

namespace zln_x509 {

// A null stack is written as an empty one.
std::uint64_t StackWrittenSize(stack_st* stack, ASN1_ITEM_st const* item);
// Writes nothing and returns false when the room is too small or encoding fails.
bool WriteStack(Buffer& buffer, stack_st* stack, ASN1_ITEM_st const* item);
// False when encoding fails; an empty string for an encoding without length.
bool WriteStackString(std::string& out, stack_st* stack, ASN1_ITEM_st const* item);
// Decodes into a stack of its own first, so that a malformed input leaves the caller's stack as
// it was; on success the caller's members are freed and replaced by the decoded ones, and the
// cursor passes over what was read.
bool ReadStack(ConstBuffer& input, stack_st* into, ASN1_ITEM_st const* item, void (*freeMember)(void*));

}  // namespace zln_x509
