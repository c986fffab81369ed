#pragma once
// A plural global property of integers registered on the process-wide engine context for as long
// as the object lives, as a host's inspector would be: the benchmarks time the engine over it
// against the same getters called directly.

#include <cstdint>

#include "Inspectors/Portable/Engine/InspectorRegistration.h"

class IntegerListProperty {
 public:
  using Phase = bool (*)(void*, void const*, void const*, void*, void const*);

  IntegerListProperty(char const* singular, char const* plural, Phase first, Phase next) {
    Register_Iterated_Property(&m_block, sizeof m_block, singular, plural, "", "", "integer",
                               sizeof(std::int64_t), nullptr, nullptr, first, next, nullptr, nullptr);
  }
  ~IntegerListProperty() { Unregister_Property(&m_block); }
  IntegerListProperty(IntegerListProperty const&) = delete;
  IntegerListProperty& operator=(IntegerListProperty const&) = delete;

 private:
  PropertyRegistrationBlock m_block;
};
