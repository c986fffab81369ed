#include "Client/Sites/Masthead/MastheadPeriodMaker.h"

#include "Core/Ascii/Ascii.h"

namespace {
constexpr TokenTableAssociation<unsigned> kPeriods[] = {
    {"day", 86'400},          {"eight hours", 28'800}, {"fifteen minutes", 900}, {"half day", 43'200},
    {"half hour", 1'800},     {"hour", 3'600},         {"month", 2'592'000},     {"two days", 172'800},
    {"two months", 5'184'000}, {"two weeks", 1'209'600}, {"week", 604'800},
};
}  // namespace

TokenTable<unsigned> const& MastheadPeriodMaker::Periods() {
  static constexpr TokenTable<unsigned> table(kPeriods);
  return table;
}

MastheadPeriodMaker& MastheadPeriodMaker::operator()(TimeInterval& target) {
  m_target = &target;
  return *this;
}

void MastheadPeriodMaker::Start() { m_length = 0; }

void MastheadPeriodMaker::Receive(ConstData data) {
  for (unsigned char const c : data) {
    if (m_length == kCapacity) return;
    m_text[m_length++] = Ascii::ToLowercase(c);
  }
}

void MastheadPeriodMaker::ReceiveEnd() {
  if (!m_target) return;
  unsigned const* seconds = Periods().LookFor(ConstData(m_text, m_length));
  *m_target = seconds ? TimeInterval::FromSeconds(*seconds) : kDefault;
}
