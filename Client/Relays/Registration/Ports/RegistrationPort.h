#pragma once
// What evaluation asks of registration: the server's date as the agent last learned it, carried
// forward by the time passed since, whether an action's end time has passed by that date, and
// whether the relay serves relevance-made downloads.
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
  // True when the apparent server date has reached the end time, and when the text is no time.
  // A text without zone is read in the local zone, or, with useUtc, not at all (so expired): a
  // text marked as universal time must say its zone.
  virtual bool IsExpired(std::string_view endTime, bool useUtc) const = 0;
  // The parent relay and the server can serve downloads that relevance made (hash-addressed
  // prefetch items).
  virtual bool IsDynamicDownloadsCompatible() const = 0;
};
