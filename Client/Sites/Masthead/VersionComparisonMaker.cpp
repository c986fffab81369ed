#include "Client/Sites/Masthead/VersionComparisonMaker.h"

VersionComparisonMaker& VersionComparisonMaker::operator()(std::uint32_t supported, VersionComparison& target) {
  m_supported = supported;
  m_target = &target;
  return *this;
}

void VersionComparisonMaker::Start() {
  m_value = 0;
  m_number(m_value);
  m_number.Start();
}

void VersionComparisonMaker::Receive(ConstData data) { m_number.Receive(data); }

void VersionComparisonMaker::ReceiveEnd() {
  m_number.ReceiveEnd();
  if (!m_target || !m_number.Valid()) return;
  if (m_value == m_supported) {
    *m_target = versionEqual;
  } else if (*m_target == versionNotSet) {
    *m_target = m_value < m_supported ? versionLower : versionHigher;
  }
}
