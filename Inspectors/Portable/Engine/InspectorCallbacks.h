#pragma once
// The function types every inspector supplies, and the operator identifiers. The data pointer
// is the one given at registration, handed back unchanged; inspector files usually pass the
// address of their registration block and keep what their thunks need beside it.

#include <cstdint>

class Fingerprinter;

// Destroys one value in place; the storage belongs to the engine.
using ValueDestroyFunction = void (*)(void* value);
// Mixes one value of a type into a fingerprinter.
using ValueFingerprintFunction = void (*)(Fingerprinter& fingerprinter, void const* value);
// Adds what the result of a property, cast or operator depends on besides its operands.
using InspectorFingerprintFunction = void (*)(Fingerprinter& fingerprinter);
// Constructs at most one value in the result storage and says whether it did; throwing
// NoSuchObject counts as false. The initial and final phases get null index and object.
using PropertyPhaseFunction = bool (*)(void* result, void const* index, void const* object, void* iterator,
                                       void const* data);
// Counts the values an iterated phase's next function would still give for the index and
// object, up to `limit`, without making them, and leaves the iterator at the end of its values
// (the count stops early only at the limit). It fails, interruption included, where the next
// function would fail; NoSuchObject is no way of ending it.
using PropertyCountFunction = std::uint64_t (*)(std::uint64_t limit, void const* index, void const* object,
                                                void* iterator, void const* data);
using IteratorConstructFunction = void (*)(void* iterator);
using IteratorDestroyFunction = void (*)(void* iterator);
// Constructs exactly one value in the result storage, or throws NoSuchObject.
using UnaryGetter = void (*)(void* result, void const* operand, void const* data);
using BinaryGetter = void (*)(void* result, void const* left, void const* right, void const* data);

// A getter of the engine's own may also say "no value" without throwing, since a thrown
// NoSuchObject costs thousands of instructions: it constructs nothing, calls Report() and
// returns. Whoever calls a getter asks Taken() right after it, and treats a taken report
// exactly as a NoSuchObject thrown by the getter.
class GetterNoValue {
 public:
  static void Report() { t_reported = true; }
  // Whether the getter just called reported no value; clears the report.
  static bool Taken() {
    if (!t_reported) [[likely]]
      return false;
    t_reported = false;
    return true;
  }

 private:
  static inline thread_local bool t_reported = false;
};

// The twelve binary operators. The language's other comparisons are built from these by the
// parser (operands swapped, result negated), so they are never registered.
struct BinaryOperatorID {
  enum : std::uint32_t {
    Plus = 0,
    Minus = 1,
    Times = 2,
    Divide = 3,
    Mod = 4,
    Concatenate = 5,
    Equal = 6,
    LessThan = 7,
    LessThanOrEqual = 8,
    StartsWith = 9,
    EndsWith = 10,
    Contains = 11,
  };
  static constexpr std::uint32_t Count = 12;

  // "plus", "less than", ...; "" for an identifier out of range.
  static char const* Name(std::uint32_t id);
  // "+", "<", "starts with", ...; "" for an identifier out of range.
  static char const* Symbol(std::uint32_t id);
};

struct UnaryOperatorID {
  enum : std::uint32_t { Minus = 0 };
  static constexpr std::uint32_t Count = 1;

  static char const* Name(std::uint32_t id);
  static char const* Symbol(std::uint32_t id);
};
