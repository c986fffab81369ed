#pragma once
// The most bytes one value may hold, and the checks of the builders that make values larger than
// their operands. Relevance comes from outside (signed content, the query tool's questions), and
// joining a value to itself doubles it: thirty nested "concatenation of (it; it)" ask for two
// gigabytes from nine hundred bytes of text, and a single copy of a large item runs long past
// the time limit, which is checked between items. So every builder that joins values, repeats
// text or multiplies its length (the "&" operators, the concatenation and list folds, tuple and
// format texts, escaping and encoding) computes the size of its result first and refuses it
// with ValueTooLarge before taking the memory. Decoding a character set is the exception: its
// size is known only once the text is decoded, which takes at most three times the bound, and it
// is refused then, before it becomes a value.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "Core/Bytes.h"
#include "Core/StringFamily/UString.h"

// 64 MiB: the largest documents the inspectors read whole (a JSON file) and the largest reply
// of the query tool's helper process are that size, so no value a sensible expression makes
// comes near it; yet reaching it costs a few copies of that size, a fraction of a second and
// some hundreds of megabytes at worst.
inline constexpr std::uint64_t kMaximumValueBytes = std::uint64_t{64} << 20;

// Throws ValueTooLarge when a value of `size` bytes would pass the bound.
void CheckValueSize(std::uint64_t size);

// The size of a value made of parts of these sizes; throws ValueTooLarge when it would pass the
// bound. The sum stops at the largest count instead of wrapping, so parts of any size (a rope's
// saturated length among them) are refused rather than wrapped back into range.
std::uint64_t CheckedJoinedSize(std::uint64_t first, std::uint64_t second);
std::uint64_t CheckedJoinedSize(std::initializer_list<std::uint64_t> parts);

// The bytes appended to a value being built once CheckedJoinedSize allows its new size; nothing
// is copied when it does not.
void AppendToValue(AutoUString<UTF8>& value, ConstData bytes);
void AppendToValue(std::string& value, ConstData bytes);
