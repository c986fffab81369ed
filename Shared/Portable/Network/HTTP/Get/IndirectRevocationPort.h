#pragma once
// What the HTTP client needs of registration: whether a relay's certificate has been revoked
// indirectly, through a revocation list that a computer's trust store vouches for. Registration
// installs its answer at start-up; until it does, no certificate counts as indirectly revoked.

#include <atomic>

struct x509_st;
struct x509_store_st;

class IndirectRevocationPort {
 public:
  virtual ~IndirectRevocationPort() = default;
  // Whether an indirect revocation that the trust store accepts names the certificate. Never
  // throws: a failed look-up answers false.
  virtual bool IsComputerIndirectlyRevoked(x509_st* certificate, x509_store_st* trustStore) = 0;

  // The installed port outlives every transfer; null installs none.
  static void Install(IndirectRevocationPort* port) { Slot().store(port, std::memory_order_release); }
  static IndirectRevocationPort* Installed() { return Slot().load(std::memory_order_acquire); }

 private:
  static std::atomic<IndirectRevocationPort*>& Slot() {
    static std::atomic<IndirectRevocationPort*> port{nullptr};
    return port;
  }
};
