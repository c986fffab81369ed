#pragma once
// What the action manager tells the self-service offer manager: advice entries that are gone
// (the later ones moved down) and offers a user accepted. The offer manager implements it and
// start-up installs it with the action manager's services (ActionManagerServices::offers).

#include <cstdint>

class MessageLocation;

class ActionOffersPort {
 public:
  ActionOffersPort() = default;
  ActionOffersPort(ActionOffersPort const&) = delete;
  ActionOffersPort& operator=(ActionOffersPort const&) = delete;
  virtual ~ActionOffersPort() = default;

  // The entries [first, end) are gone.
  virtual void RemoveAdviceIndices(std::uint32_t first, std::uint32_t end) = 0;
  virtual void OfferAccepted(MessageLocation const& location, std::uint32_t adviceIndex) = 0;
};
