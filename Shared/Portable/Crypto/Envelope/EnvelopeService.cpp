#include "Crypto/Envelope/EnvelopeService.h"

#include <atomic>

EnvelopeService::~EnvelopeService() = default;

EnvelopeServiceNotInstalled::EnvelopeServiceNotInstalled()
    : ExceptionPL(UTF8Ref("The encrypted container cannot be opened or sealed: this program has no "
                          "PKCS#7 envelope service installed")) {}

namespace {
std::atomic<EnvelopeService*> g_service{nullptr};
}

void InstallEnvelopeService(EnvelopeService* service) { g_service.store(service); }

EnvelopeService& TheEnvelopeService() {
  EnvelopeService* const service = g_service.load();
  if (service == nullptr) throw EnvelopeServiceNotInstalled();
  return *service;
}
