#pragma once
// NoMoreAnswers: an AnswerReceiver met the first line of an id above the one it picks. The
// answers file is sorted by id, so the wanted lines are all behind; the caller stops reading
// there and takes the line's position (AnswerReceiver::GetLastSeek) as the place to go on from.

#include "Core/Exceptions/Exceptions.h"

class NoMoreAnswers : public DebuggableException {
 public:
  ~NoMoreAnswers() override;
};
