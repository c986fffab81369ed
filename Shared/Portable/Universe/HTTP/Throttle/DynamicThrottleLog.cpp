/*
 * Adds up bytes and penalties by cause and writes them as readable text. The penalty calls add to
 * running sums whether or not they also print a line, while the change calls merely store the
 * latest estimate for the next summary. LogSend is what triggers a summary, after which the sums
 * start again from zero. LogStart must come first, as it opens the receiver and resets all of this
 * state.
 */
#include "Universe/HTTP/Throttle/DynamicThrottleLog.h"

#include <string>

#include "Core/Ascii/AsciiNumerals.h"

namespace {

constexpr std::int64_t kSummaryPeriod = 5'000'000;
constexpr std::int64_t kPenaltyWorthALine = 1'000'000;

std::string Signed(std::int64_t value) { return std::string(MakeAsciiSignedDecimalNumeral64(value).Content().AsStringView()); }
std::string Unsigned(std::uint64_t value) { return std::string(MakeAsciiDecimalNumeral64(value).Content().AsStringView()); }

// Each part is judged alone: 600000 fixed with 600000 decaying prints nothing, while a decaying
// part of -1000000 does.
bool WorthALine(TimeDebt const& debt) {
  auto const large = [](std::int64_t v) { return v >= kPenaltyWorthALine || v <= -kPenaltyWorthALine; };
  return large(debt.fixed) || large(debt.decaying);
}

}  // namespace

// Decaying debts are summed by sign so that they do not cancel out: 5 and then -3 are kept as 5
// and -3 rather than as 2.
void AccumulatedTimeDebt::Add(TimeDebt const& debt) {
  fixed = throttle_detail::SaturatingAdd(fixed, debt.fixed);
  if (debt.decaying >= 0) {
    decayingPositive = throttle_detail::SaturatingAdd(decayingPositive, debt.decaying);
  } else {
    decayingNegative = throttle_detail::SaturatingAdd(decayingNegative, debt.decaying);
  }
}

// The longest text is 41 characters: a 20-character fixed part, a space and 20 more for the signed
// decaying part. A wider number or separator would need a larger capacity.
ConstDataOfCapacity<42> TimeDebtToString(TimeDebt const& debt) {
  std::string text = Signed(debt.fixed);
  if (debt.decaying > 0) text += " +" + Signed(debt.decaying);
  if (debt.decaying < 0) text += " " + Signed(debt.decaying);
  return ConstDataOfCapacity<42>(ConstData(text));
}

ConstDataOfCapacity<66> AccumulatedTimeDebtToString(AccumulatedTimeDebt const& debt) {
  std::string text = Signed(debt.fixed);
  // With a negative sum the positive one is printed even when it is zero, as in "1 +0 -3", so the
  // columns keep their meaning.
  if (debt.decayingNegative != 0) {
    text += " +" + Signed(debt.decayingPositive) + " " + Signed(debt.decayingNegative);
  } else if (debt.decayingPositive != 0) {
    text += " +" + Signed(debt.decayingPositive);
  }
  return ConstDataOfCapacity<66>(ConstData(text));
}

void DynamicThrottleLog::Write(ConstData text) { m_output->Receive(text); }

void DynamicThrottleLog::LogStart() {
  if (!m_output) return;
  m_output->Start();
  Write("\n---Transfer started---\n"_cd);
  m_summaryStartTime = 0;
  m_summaryStartOffset = 0;
  // The estimates are reset here, so the policy reports its starting bandwidth and capacity after
  // LogStart; reported earlier, they would be overwritten.
  m_bandwidth = Bandwidth::FromBytesPerSecond(1);
  m_capacity = 0;
  m_latency = 0;
  ClearSummary(0, 0);
  m_bytesSent = 0;
  m_bytesReceived = 0;
}

void DynamicThrottleLog::LogSend(DataBurst const& burst) {
  if (!m_output) return;
  m_bytesSent += burst.size;
  // The period is checked at sends alone: after a start at 0, sends at 4.9 and 7 seconds produce
  // one summary covering 7 seconds. The current burst already counts as outstanding but not in the
  // output rate, which ends at the burst's offset.
  if (burst.time >= throttle_detail::SaturatingAdd(m_summaryStartTime, kSummaryPeriod)) {
    LogSummary(burst.time, burst.offset);
    ClearSummary(burst.time, burst.offset);
  }
}

void DynamicThrottleLog::LogReceive(std::int64_t, DataBurst const& record, DataBurst const&) {
  if (!m_output) return;
  m_bytesReceived += record.size;
}

void DynamicThrottleLog::PenaltyLine(TimeDebt const& debt, ConstData middle, std::uint64_t bytes, ConstData tail) {
  std::string line = "\t\t\t\t\tpenalty ";
  line += TimeDebtToString(debt).Content().AsStringView();
  line += middle.AsStringView();
  line += Unsigned(bytes);
  line += tail.AsStringView();
  Write(ConstData(line));
}

void DynamicThrottleLog::LogSendPenalty(TimeDebt const& debt, std::uint64_t bytes) {
  if (!m_output) return;
  // The sum is updated before the size test, so penalties too small for a line still show in the
  // summary.
  m_sending.Add(debt);
  if (WorthALine(debt)) PenaltyLine(debt, " for "_cd, bytes, " sent\n"_cd);
}

void DynamicThrottleLog::LogUnsentPenalty(TimeDebt const& debt, std::uint64_t bytes) {
  if (!m_output) return;
  m_notSending.Add(debt);
  if (WorthALine(debt)) PenaltyLine(debt, " for "_cd, bytes, " left unsent\n"_cd);
}

void DynamicThrottleLog::LogInTransitPenalty(TimeDebt const& debt, std::uint64_t bytes) {
  if (!m_output) return;
  m_fullness.Add(debt);
  if (WorthALine(debt)) PenaltyLine(debt, " for "_cd, bytes, " still in transit\n"_cd);
}

void DynamicThrottleLog::LogLatenessPenalty(TimeDebt const& debt, std::uint64_t bytes, std::int64_t lateness) {
  if (!m_output) return;
  m_lateness.Add(debt);
  if (WorthALine(debt)) PenaltyLine(debt, " for "_cd, bytes, ConstData(" late by " + Signed(lateness) + "\n"));
}

void DynamicThrottleLog::LogStallingPenalty(TimeDebt const& debt) {
  if (!m_output) return;
  m_stalling.Add(debt);
  if (WorthALine(debt)) {
    Write(ConstData("\t\t\t\t\tpenalty " + std::string(TimeDebtToString(debt).Content().AsStringView()) +
                    " for stalling\n"));
  }
}

// Starts a new summary period. The sent and received totals are left alone because they run over
// the whole transfer.
void DynamicThrottleLog::ClearSummary(std::int64_t time, std::uint64_t offset) {
  m_summaryStartTime = time;
  m_summaryStartOffset = offset;
  m_sending = m_notSending = m_fullness = m_lateness = m_stalling = AccumulatedTimeDebt();
}

void DynamicThrottleLog::LogSummary(std::int64_t time, std::uint64_t offset) {
  // For example, 10000000 bytes in 5000000 microseconds is 2000000 Bps, shown as 50% when the
  // bandwidth estimate is 4000000 Bps.
  Bandwidth const output(offset - m_summaryStartOffset, TimeInterval(time - m_summaryStartTime));
  double const rate = output.BytesPerSecond();
  double const share = m_bandwidth.BytesPerMicrosecond() > 0 ? 100.0 * output.BytesPerMicrosecond() / m_bandwidth.BytesPerMicrosecond() : 0;
  std::uint64_t const outstanding = m_bytesSent - m_bytesReceived;
  std::string text = Signed(time);
  text += "\n\tOutput rate: " + Signed(throttle_detail::ClampToInt64(rate)) + " Bps (" +
          Signed(throttle_detail::ClampToInt64(share)) + "%)";
  text += "\n\tBytes outstanding: " + Unsigned(outstanding) + " (" + Signed((outstanding / m_bandwidth).Microseconds()) +
          " microseconds)";
  text += "\n\tBandwidth estimate: " + Signed(throttle_detail::ClampToInt64(m_bandwidth.BytesPerSecond())) + " Bps";
  text += "\n\tLatency estimate:   " + Signed(m_latency) + " microseconds";
  text += "\n\tCapacity estimate:  " + Unsigned(m_capacity) + " bytes";
  auto const sum = [](AccumulatedTimeDebt const& d) { return std::string(AccumulatedTimeDebtToString(d).Content().AsStringView()); };
  text += "\n\tPenalty for sending:     " + sum(m_sending);
  text += "\n\t            not sending: " + sum(m_notSending);
  text += "\n\t            fullness:    " + sum(m_fullness);
  text += "\n\t            stalling:    " + sum(m_stalling);
  text += "\n\t            lateness:    " + sum(m_lateness);
  text += "\n";
  Write(ConstData(text));
}

void DynamicThrottleLog::LogEnd() {
  if (!m_output) return;
  // The division rounds down: 3000000 bytes are reported as 2 megabytes. Penalties gathered since
  // the last summary are not written.
  Write(ConstData("\n---Transfer ended.  " + Unsigned(m_bytesSent / 1048576) + " megabytes sent.---\n"));
  m_output->ReceiveEnd();
}
