#pragma once
// What lets background evaluation skip a message file whose messages are all not relevant:
// the distinct inspection fingerprints its evaluation read, at most three.

#include <array>
#include <cstdint>

#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"

class InspectorContext;

class SideLinedStateTooManyFingerprints : public DebuggableException {};
class SideLinedStateBadIndex : public DebuggableException {};

class SideLinedState {
 public:
  static constexpr std::uint32_t kMaximumFingerprints = 3;

  // A fingerprint held already is not added again.
  void AddInspectorFingerPrint(InspectionFingerprint const& fingerprint);
  InspectionFingerprint const& GetInspectionFingerprint(std::uint32_t index) const;
  std::uint32_t Count() const { return m_count; }
  void Clear() { m_count = 0; }
  // False without fingerprints; else whether every one seems unchanged in the context.
  bool SeemsUnchanged(InspectorContext const* context) const;

 private:
  std::array<InspectionFingerprint, kMaximumFingerprints> m_fingerprints{};
  std::uint32_t m_count = 0;
};
