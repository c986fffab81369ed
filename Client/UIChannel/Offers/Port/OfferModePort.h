#pragma once
// Which way the self-service offer manager runs: in its version-3 mode an offer whose retries are
// used up stays open to the user. The offer manager implements it and installs it at start-up
// (EvaluationServices::SetOfferMode).

class OfferModePort {
 public:
  OfferModePort() = default;
  OfferModePort(OfferModePort const&) = delete;
  OfferModePort& operator=(OfferModePort const&) = delete;
  virtual ~OfferModePort() = default;

  virtual bool Version3Mode() const = 0;
};
