#pragma once
// What the action constraints ask of the UI channel: whether a user is logged in at the console
// or remotely. The UI channel implements it and start-up installs it; without one nobody counts
// as logged in, as when the channel is not running.

class UILoginStatePort {
 public:
  UILoginStatePort() = default;
  UILoginStatePort(UILoginStatePort const&) = delete;
  UILoginStatePort& operator=(UILoginStatePort const&) = delete;
  virtual ~UILoginStatePort() = default;

  virtual bool ExistsUILocalLogin() const = 0;
  virtual bool ExistsUIRemoteLogin() const = 0;
};

// Not owned; null uninstalls.
void InstallUILoginState(UILoginStatePort const* port);
UILoginStatePort const* InstalledUILoginState();
