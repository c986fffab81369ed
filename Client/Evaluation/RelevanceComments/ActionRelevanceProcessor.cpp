/*
 * Writes script text straight to the output and sends substitution text through a pipeline that
 * ends in the same output. m_current points to whichever of the two is active, and
 * m_inSubstitution must agree with it, since it also selects the brace to double. The chain may
 * hold bytes back until its end, so the pipeline is ended before anything that follows the
 * substitution is written.
 */
#include "Client/Evaluation/RelevanceComments/ActionRelevanceProcessor.h"

#include <cstring>

namespace {
constexpr unsigned char kOpen[] = {'{'};
constexpr unsigned char kClose[] = {'}'};
}  // namespace

ActionRelevanceProcessor& ActionRelevanceProcessor::operator()(RelevanceProcessingChain& chain, LineReceiver& output) {
  m_chain = &chain;
  m_output = &output;
  return *this;
}

void ActionRelevanceProcessor::Start(unsigned long long position) {
  m_inSubstitution = false;
  m_current = m_output;
  m_output->Start(position);
}

// Doubles each literal brace of the current kind. Outside a substitution, "{b" goes out as "{" and
// then "{b", which restores "{{b"; a "}" there was never doubled and passes as it is.
void ActionRelevanceProcessor::Receive(ConstData text) {
  // The brace that the substitution maker undoubled where the text now stands.
  unsigned char const brace = m_inSubstitution ? kClose[0] : kOpen[0];
  unsigned char const* run = text.begin();
  unsigned char const* search = run;
  unsigned char const* const end = text.end();
  while (search != end) {
    void const* const found = std::memchr(search, brace, std::size_t(end - search));
    if (found == nullptr) break;
    unsigned char const* const at = static_cast<unsigned char const*>(found);
    m_current->Receive(ConstData(run, at + 1));
    // The brace also begins the next run, so it goes out twice.
    run = at;
    search = at + 1;
  }
  if (run != end) m_current->Receive(ConstData(run, end));
}

// The opening brace goes directly to the output, ahead of anything the chain produces. The
// pipeline is wired and started anew each time, so no state carries over from the previous
// substitution.
void ActionRelevanceProcessor::StartSubstitution() {
  m_output->Receive(ConstData(kOpen, kOpen + 1));
  m_appender(*m_output);
  m_splitter(m_appender);
  m_flattener(LineFlattener::crlf, (*m_chain)(m_splitter));
  m_current = &m_flattener;
  m_current->Start(0);
  m_inSubstitution = true;
}

void ActionRelevanceProcessor::EndSubstitution() {
  m_inSubstitution = false;
  // Must come before the "}" is written: for "{a/}" the comment stripper still holds the "/" and
  // releases it only here.
  m_current->ReceiveEnd(0);
  m_current = m_output;
  m_output->Receive(ConstData(kClose, kClose + 1));
}

void ActionRelevanceProcessor::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  if (m_inSubstitution) {
    // Left open: its text ends here, and no "}" is written that the script did not hold.
    m_inSubstitution = false;
    m_current->ReceiveEnd(0);
    m_current = m_output;
  }
  m_output->ReceiveLineBreak(lineBreak);
}

void ActionRelevanceProcessor::ReceiveEnd(unsigned long long position) {
  // Outside a substitution m_current is the output, so this call already ends it. Inside one it
  // ends only the pipeline, and the output is ended below.
  m_current->ReceiveEnd(position);
  if (m_inSubstitution) {
    m_inSubstitution = false;
    m_current = m_output;
    m_output->ReceiveEnd(position);
  }
}
