#pragma once
// What the running action tells the offer manager: the offers shown to the user may have
// changed (an action started or ended). The offer manager implements it and start-up installs
// it with the running action's services.

class OfferChangesPort {
 public:
  OfferChangesPort() = default;
  OfferChangesPort(OfferChangesPort const&) = delete;
  OfferChangesPort& operator=(OfferChangesPort const&) = delete;
  virtual ~OfferChangesPort() = default;

  virtual void SetOffersChanged() = 0;
};
