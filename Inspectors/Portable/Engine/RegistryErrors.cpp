/*
 * Detects an expression bound against an outdated registry by comparing generation numbers,
 * throwing both when they differ.
 */
#include "Inspectors/Portable/Engine/RegistryErrors.h"

#include "Inspectors/Portable/Engine/TypeRegistry.h"

void CheckRegistryGeneration(TypeRegistry const& registry, std::uint64_t boundGeneration) {
  std::uint64_t const current = registry.Generation();
  if (current != boundGeneration) throw RegistryChangedSinceBinding(boundGeneration, current);
}
