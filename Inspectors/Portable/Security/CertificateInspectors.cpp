/*
 * Exposes the fields of X.509 certificates and the host's FIPS state as phrases of the language.
 * Values enter through two functions that ask a host context: one fills a cryptography value, the
 * other the agent's client certificate. The remaining accessors read only the value they are
 * given, so they see the data as it was when that value was made. Text that is missing ends in
 * NoSuchObject for some fields and in an empty string for others, depending on the helper an
 * accessor uses.
 */
#include "Inspectors/Portable/Security/CertificateInspectors.h"

#include "Inspectors/Portable/Contexts/AuthenticationContext.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Security/HostContext.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Strings/CaseMapping.h"

char const* x509_certificate::TypeName() { return "x509 certificate"; }
char const* cryptography::TypeName() { return "cryptography"; }

// A null message or version becomes an empty text, which NormalizedOrNone later reports as no
// object. Callers can therefore pass null for a value that does not exist.
cryptography::cryptography(bool fipsMode, bool desiredFipsMode, std::uint32_t configuration,
                           char const* failureMessage, char const* version)
    : m_fipsMode(fipsMode),
      m_desiredFipsMode(desiredFipsMode),
      m_configuration(configuration),
      m_failureMessage(failureMessage ? failureMessage : ""),
      m_version(version ? version : "") {}

cryptography::cryptography(InspectorFipsData const& data)
    : cryptography(data.fipsEnabled, data.desiredFipsMode, data.winningConfiguration,
                   data.fipsFailureMessage.c_str(), data.libraryVersion.c_str()) {}

// Takes a new snapshot from the host on each call. The properties of the returned value then agree
// with each other, even if the host's state changes between reading one and the next.
cryptography cryptography_of_world() {
  InspectorFipsData data;
  HostContextInterface<InspectorFipsContext>().GetFipsData(data);
  return cryptography(data);
}

namespace {

// Composes the text to Unicode NFC before it becomes a value. Shared below does no such step and
// passes the stored text on as it is.
inspector_string Normalized(UStringRef<UTF8> const& text) { return inspector_string(CanonicalNFC(text)); }
inspector_string NormalizedOrNone(std::string const& text) {
  if (text.empty()) throw NoSuchObject();
  return Normalized(UTF8Ref(text));
}
inspector_string Shared(SharedUString<UTF8> const& text) { return inspector_string(text); }
// For fields where an empty text means that there is nothing to report. Serial number, subject and
// issuer go through Shared instead, so an empty one is returned as an empty string.
inspector_string SharedOrNone(SharedUString<UTF8> const& text) {
  if (text.SizeInBytes() == 0) throw NoSuchObject();
  return Shared(text);
}

inspector_string CertificateSHA1(x509_certificate const& value) {
  // The stored bytes are taken as text directly, with no conversion to hex digits here, so the
  // field has to hold the readable form already.
  ConstData const text = value.Data().sha1;
  return Normalized(UTF8Ref(text.AsStringView()));
}
moment NotBefore(x509_certificate const& value) { return AsMoment(value.Data().invalidBefore); }
moment NotAfter(x509_certificate const& value) { return AsMoment(value.Data().invalidAfter); }
inspector_string CertificateSerialNumber(x509_certificate const& value) { return Shared(value.Data().serialNumber); }
// The braces make the compiler refuse a version type whose values might not fit into 64 signed
// bits.
integer CertificateVersion(x509_certificate const& value) { return integer(std::int64_t{value.Data().version}); }
inspector_string CertificatePublicKeyAlgorithm(x509_certificate const& value) {
  return SharedOrNone(value.Data().publicKeyAlgorithm);
}
inspector_string CertificateSignatureAlgorithm(x509_certificate const& value) {
  return SharedOrNone(value.Data().signatureAlgorithm);
}
inspector_string CertificateSubject(x509_certificate const& value) { return Shared(value.Data().subject); }
inspector_string CertificateIssuer(x509_certificate const& value) { return Shared(value.Data().issuer); }
inspector_string CertificateCommonName(x509_certificate const& value) {
  // Presence is decided by the flag and not by the length, so a common name that is present but
  // empty comes out as an empty string, while an absent one is no object.
  if (!value.Data().hasSubjectCommonName) throw NoSuchObject();
  return Shared(value.Data().subjectCommonName);
}

boolean FipsMode_of(cryptography const& value) { return boolean(value.FipsMode()); }
boolean DFipsMode_of(cryptography const& value) { return boolean(value.DesiredFipsMode()); }
inspector_string FailureMessage_of(cryptography const& value) { return NormalizedOrNone(value.FailureMessage()); }
// The two mode phrases look at the configuration number alone: 0 answers false to both, 1 is true
// only here, and 2 or more is true only for the 140-3 phrase. Neither looks at whether FIPS mode
// is on, which "fips mode" reports separately.
boolean Fips1402Mode_of(cryptography const& value) { return boolean(value.Configuration() == 1); }
// The strict mode is a 140-3 mode too.
boolean Fips1403Mode_of(cryptography const& value) { return boolean(value.Configuration() >= 2); }
inspector_string Version_of(cryptography const& value) { return NormalizedOrNone(value.Version()); }

// The agent's own TLS client certificate hangs off the "client" object, which carries no data
// these phrases read; the type is named so that the phrase binds to whichever family
// registers it.
struct ClientObject {
  static char const* TypeName() { return "client"; }
  template <typename F>
  static bool Read(void const*, F&& then) {
    return then();
  }
};

// Asks whether there is a certificate before fetching it, so a client without one gives
// NoSuchObject and not a value with blank fields. The fetched data is moved into the result, as
// nothing reads it afterwards.
x509_certificate client_certificate_of() {
  AuthenticationContext const& authentication = HostContextInterface<AuthenticationContext>();
  if (!authentication.HasCertificate()) throw NoSuchObject();
  InspectorCertificateData data;
  authentication.GetAuthenticationCertificate(data);
  return x509_certificate(std::move(data));
}

// Objects at namespace scope are built from top to bottom within a file and destroyed in reverse,
// so both types exist before the properties that use them and outlast them.
Type<x509_certificate, NotFingerprintable> const certificateType;
Type<cryptography, NotFingerprintable> const cryptographyType;

template <typename R>
using CertificateProperty = Property<x509_certificate, R>;
CertificateProperty<inspector_string> const sha1("sha1", "sha1s", CertificateSHA1, DependsOnlyOnParameters);
CertificateProperty<moment> const invalidBefore("invalid before", "invalid befores", NotBefore,
                                                DependsOnlyOnParameters);
CertificateProperty<moment> const invalidAfter("invalid after", "invalid afters", NotAfter, DependsOnlyOnParameters);
CertificateProperty<inspector_string> const serialNumber("serial number", "serial numbers", CertificateSerialNumber,
                                                         DependsOnlyOnParameters);
CertificateProperty<integer> const version("version", "versions", CertificateVersion, DependsOnlyOnParameters);
CertificateProperty<inspector_string> const publicKeyAlgorithm("public key algorithm", "public key algorithms",
                                                               CertificatePublicKeyAlgorithm,
                                                               DependsOnlyOnParameters);
CertificateProperty<inspector_string> const signatureAlgorithm("signature algorithm", "signature algorithms",
                                                               CertificateSignatureAlgorithm,
                                                               DependsOnlyOnParameters);
CertificateProperty<inspector_string> const subject("subject", "subjects", CertificateSubject,
                                                    DependsOnlyOnParameters);
CertificateProperty<inspector_string> const issuer("issuer", "issuers", CertificateIssuer, DependsOnlyOnParameters);
CertificateProperty<inspector_string> const commonName("subject common name", "subject common names",
                                                       CertificateCommonName, DependsOnlyOnParameters);

// Read afresh on every evaluation: the FIPS state can change while the agent runs.
GlobalProperty<cryptography> const cryptographyOfWorld("cryptography", "cryptographies", cryptography_of_world,
                                                       nullptr);
template <typename R>
using CryptographyProperty = Property<cryptography, R>;
// These can be marked as depending only on their parameter although the FIPS state changes: the
// change shows up in a new cryptography value, not in an existing one.
CryptographyProperty<boolean> const fipsMode("fips mode", "fips modes", FipsMode_of, DependsOnlyOnParameters);
CryptographyProperty<boolean> const desiredFipsMode("desired fips mode", "desired fips modes", DFipsMode_of,
                                                    DependsOnlyOnParameters);
CryptographyProperty<inspector_string> const failureMessage("fips mode failure message",
                                                            "fips mode failure messages", FailureMessage_of,
                                                            DependsOnlyOnParameters);
CryptographyProperty<boolean> const fips1402("fips_140_2 mode", "fips_140_2 modes", Fips1402Mode_of,
                                             DependsOnlyOnParameters);
CryptographyProperty<boolean> const fips1403("fips_140_3 mode", "fips_140_3 modes", Fips1403Mode_of,
                                             DependsOnlyOnParameters);
// "version" is also a certificate phrase. The type of the object tells them apart, and so does the
// result: text here, an integer for a certificate.
CryptographyProperty<inspector_string> const libraryVersion("version", "versions", Version_of,
                                                            DependsOnlyOnParameters);

// The agent's authentication state changes with its relay, so it is read on every evaluation.
zln_detail::PlainProperty<zln_detail::NoIndex, ClientObject, x509_certificate> const clientCertificate(
    "certificate", "certificates", client_certificate_of, nullptr);

}  // namespace
