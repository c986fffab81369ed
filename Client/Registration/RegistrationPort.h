#pragma once
// What evaluation asks of registration: the server's date as the agent last learned it, carried
// forward by the time passed since, and whether an action's end time has passed by that date.
// The registration manager implements it and installs it at start-up
// (EvaluationServices::SetRegistration).

#include <string_view>

#include "Core/Time.h"

class RegistrationPort {
 public:
  RegistrationPort() = default;
  RegistrationPort(RegistrationPort const&) = delete;
  RegistrationPort& operator=(RegistrationPort const&) = delete;
  virtual ~RegistrationPort() = default;

  virtual Instant GetApparentServerDate() const = 0;
  // True when the apparent server date has reached the end time (read in UTC or in the local
  // zone), and when the text is no time.
  virtual bool IsExpired(std::string_view endTime, bool useUtc) const = 0;
};
