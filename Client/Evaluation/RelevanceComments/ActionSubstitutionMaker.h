#pragma once
// Finds the relevance substitutions in the lines of an action script: a single "{" opens one and
// a single "}" closes it; "{{" outside a substitution and "}}" inside one each stand for one
// literal brace and are handed on as that one brace of text; a "}" outside and a "{" inside are
// plain text. A substitution never continues on the next line.
//
// A brace whose meaning depends on the next byte is held as state, so the text may arrive in
// pieces split anywhere, also between two braces; text is handed on as slices of the pieces.

#include "Client/Evaluation/RelevanceComments/ActionSubstitutionReceiver.h"

class ActionSubstitutionMaker : public LineReceiver {
 public:
  ActionSubstitutionMaker& operator()(ActionSubstitutionReceiver& downstream);
  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  void SubstitutionTransition();

  // The last byte handed on was a delimiter whose meaning depends on the next byte.
  bool m_pending = false;
  // "{" outside a substitution, "}" inside one.
  unsigned char m_sought = '{';
  ActionSubstitutionReceiver* m_downstream = nullptr;
};
