#include "Client/Actions/Scripts/LoginState/UILoginStatePort.h"

#include <atomic>

namespace {
std::atomic<UILoginStatePort const*> gLoginState{nullptr};
}  // namespace

void InstallUILoginState(UILoginStatePort const* port) { gLoginState.store(port); }
UILoginStatePort const* InstalledUILoginState() { return gLoginState.load(); }
