/*
 * Collects distinct fingerprints in a fixed array, whose first m_count slots are valid, and
 * compares them with a context until one seems changed.
 */
#include "Client/Evaluation/ContentStore/SideLinedState.h"

#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"

void SideLinedState::AddInspectorFingerPrint(InspectionFingerprint const& fingerprint) {
  for (std::uint32_t i = 0; i < m_count; ++i)
    if (m_fingerprints[i] == fingerprint) return;
  // Checked after the search for duplicates: with three held, a repeat is still accepted and only
  // a fourth distinct one throws.
  if (m_count == kMaximumFingerprints) throw SideLinedStateTooManyFingerprints();
  m_fingerprints[m_count++] = fingerprint;
}

InspectionFingerprint const& SideLinedState::GetInspectionFingerprint(std::uint32_t index) const {
  if (index >= m_count) throw SideLinedStateBadIndex();
  return m_fingerprints[index];
}

bool SideLinedState::SeemsUnchanged(InspectorContext const* context) const {
  if (m_count == 0) return false;
  for (std::uint32_t i = 0; i < m_count; ++i)
    if (!Fingerprint_Seems_Unchanged(&m_fingerprints[i], context)) return false;
  return true;
}
