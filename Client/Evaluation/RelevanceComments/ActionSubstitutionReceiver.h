#pragma once
// The lines of an action script with its relevance substitutions marked: the text between a
// StartSubstitution and the EndSubstitution (or the end of the line, where a substitution left
// open ends without one) is substitution text; the rest is script text as it stands.

#include "Core/Streams/LineReceiver.h"

class ActionSubstitutionReceiver : public LineReceiver {
 public:
  virtual void StartSubstitution() = 0;
  virtual void EndSubstitution() = 0;
};
