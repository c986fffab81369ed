#pragma once
// The built-in action-site registrar certificates, which client authentication owns. Whether a
// masthead was signed under them decides which digests the file-list and fast-query policies
// must trust. Start-up installs the agent's registrars.

struct x509_st;

class ActionSiteRegistrars {
 public:
  ActionSiteRegistrars() = default;
  ActionSiteRegistrars(ActionSiteRegistrars const&) = delete;
  ActionSiteRegistrars& operator=(ActionSiteRegistrars const&) = delete;
  virtual ~ActionSiteRegistrars() = default;

  // Each is given a certificate, never null.
  virtual bool IsActionSiteRegistrarSha384Certificate(x509_st* certificate) const = 0;
  virtual bool IsActionSiteRegistrarSha256Certificate(x509_st* certificate) const = 0;
  // The SHA-1 registrar.
  virtual bool IsActionSiteRegistrarCertificate(x509_st* certificate) const = 0;
  // The SHA-384 registrar itself, which file-list policies of action sites trust; borrowed, null
  // when there is none.
  virtual x509_st* ActionSiteRegistrarSha384Certificate() const = 0;
  // The registrar of the digest (NID 64 SHA-1, 672 SHA-256, 673 SHA-384); borrowed, null when
  // there is none. Registrars that know only their SHA-384 certificate need not override it.
  virtual x509_st* ActionSiteRegistrarCertificate(int digestNID) const {
    return digestNID == 673 ? ActionSiteRegistrarSha384Certificate() : nullptr;
  }
};

// Not owned; null removes them. Installed at start-up, before other threads check signatures.
void InstallActionSiteRegistrars(ActionSiteRegistrars const* registrars);
ActionSiteRegistrars const* InstalledActionSiteRegistrars();
