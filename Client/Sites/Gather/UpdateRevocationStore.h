#pragma once
// After an action or custom site was synchronised: every revocation list among its files goes
// into the process-wide revocation store, so that later signature checks refuse the revoked.

class SignatureAcceptancePolicy;
class Site;

// The lists of the "_crl.dat" files and of "ComputersRevoked.crl", each with the certificates
// of the "_crt.dat" files (or else of "CertStore.dat") as its possible issuers; without any
// "_crl.dat" file, those that "Revocations.dat" carries when it verifies under the policy.
// Never throws: failures go to the debug message log.
void UpdateRevocationStore(Site const& site, SignatureAcceptancePolicy& policy);
