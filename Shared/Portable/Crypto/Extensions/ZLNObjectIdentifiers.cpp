#include "Crypto/Extensions/ZLNObjectIdentifiers.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>

#include "Core/MutexGuarded.h"

namespace {

// The content octets (DER without tag and length) of the three arcs.
constexpr std::array<unsigned char, 8> rightZelnorPath = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0xEF, 0x73};
// The same with the high bit of each enterprise-number octet cleared.
constexpr std::array<unsigned char, 8> wrongZelnorPath = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x02, 0x6F, 0x73};
constexpr std::array<unsigned char, 5> experimentalZelnorPath = {0x2B, 0x06, 0x01, 0x03, 0x2A};

MutexGuarded<std::map<ASN1_OBJECT const*, int>> s_objectMap;

// An object that lives until the process ends; its octets are kept beside it. Every further arc
// number is below 128, so each takes one octet; the arcs themselves have none.
template <std::size_t ArcSize, std::size_t Further>
struct ObjectBelowArc {
  std::array<unsigned char, ArcSize + Further> octets{};
  ASN1_OBJECT* object = nullptr;

  ObjectBelowArc(std::array<unsigned char, ArcSize> const& arc,
                 std::array<unsigned char, Further> const& numbers, char const* shortName,
                 char const* longName) {
    std::copy(arc.begin(), arc.end(), octets.begin());
    std::copy(numbers.begin(), numbers.end(), octets.begin() + ArcSize);
    object = ASN1_OBJECT_create(OBJ_new_nid(1), octets.data(), int(octets.size()), shortName, longName);
  }
  ~ObjectBelowArc() { ASN1_OBJECT_free(object); }
  int NID() const {
    if (!object) throw ASN1_OBJECT_createFailed();
    return AddObjectToOpenSSLTables(*object);
  }
};

template <unsigned char Number>
int MakeNIDOnRightZelnorArc(char const* shortName, char const* longName) {
  static ObjectBelowArc<8, 1> made(rightZelnorPath, {Number}, shortName, longName);
  return made.NID();
}

template <unsigned char Number>
int MakeNIDOnWrongZelnorArc(char const* shortName, char const* longName) {
  static ObjectBelowArc<8, 1> made(wrongZelnorPath, {Number}, shortName, longName);
  return made.NID();
}

template <unsigned char Number>
int MakeNIDOnExperimentalZelnorArc(char const* shortName, char const* longName) {
  static ObjectBelowArc<5, 1> made(experimentalZelnorPath, {Number}, shortName, longName);
  return made.NID();
}

template <unsigned char Number, unsigned char SubNumber>
int MakeSubNIDOnZelnorArc(char const* shortName, char const* longName) {
  static ObjectBelowArc<8, 2> made(rightZelnorPath, {Number, SubNumber}, shortName, longName);
  return made.NID();
}

}  // namespace

int AddObjectToOpenSSLTables(ASN1_OBJECT& object) {
  auto map = s_objectMap.Acquire();
  auto const found = map->find(&object);
  if (found != map->end()) return found->second;
  int const nid = OBJ_add_object(&object);
  if (nid == NID_undef) throw AddObjectToOpenSSLTablesFailed();
  map->emplace(&object, nid);
  return nid;
}

void ReAddAllObjectsToOpenSSLTables() { s_objectMap.Acquire()->clear(); }

int RightZelnorNID() {
  static ObjectBelowArc<8, 0> arc(rightZelnorPath, {}, "zelnor", "Zelnor");
  return arc.NID();
}

int WrongZelnorNID() {
  static ObjectBelowArc<8, 0> arc(wrongZelnorPath, {}, "zelnor", "Zelnor");
  return arc.NID();
}

int ExperimentalZelnorNID() {
  static ObjectBelowArc<5, 0> arc(experimentalZelnorPath, {}, "zelnor", "Zelnor");
  return arc.NID();
}

int ZLNOperatorCapabilityNIDOnRightArc() {
  return MakeNIDOnRightZelnorArc<2>("zln operator capabilities", "ZLN Operator Capabilities");
}

int ZLNOperatorCapabilityNIDOnWrongArc() {
  return MakeNIDOnWrongZelnorArc<2>("zln operator capabilities", "ZLN Operator Capabilities");
}

int ExperimentalZLNOperatorCapabilityNID() {
  return MakeNIDOnExperimentalZelnorArc<2>("zln operator capabilities (deprecated experimental arc)",
                                           "ZLN Operator Capabilities (Deprecated Experimental Arc)");
}

int ZLNIndirectRevocationNID() {
  return MakeNIDOnRightZelnorArc<4>("zln indirect revocation list", "ZLN Indirect Revocation List");
}

int ZLNActionAuthorizationNID() {
  return MakeNIDOnRightZelnorArc<5>("zln action authorized", "ZLN Action Authorized");
}

int ZLNRoleNID() { return MakeNIDOnRightZelnorArc<6>("zln role", "ZLN Role"); }

int ZLNRoleCustomSiteOwnerNID() {
  ZLNRoleNID();
  return MakeSubNIDOnZelnorArc<6, 1>("zln custom site owner", "ZLN Custom Site Owner");
}

int ZLNRoleCustomSiteUserNID() {
  ZLNRoleNID();
  return MakeSubNIDOnZelnorArc<6, 2>("zln custom site user", "ZLN Custom Site User");
}

int ZelnorSupportingCertificatesNID() {
  return MakeNIDOnRightZelnorArc<7>("zln crl supporting certificates", "ZLN CRL Supporting Certificates");
}

int ZLNIntendedSiteNID() { return MakeNIDOnRightZelnorArc<9>("zln intended site", "ZLN Intended Site"); }

int ZLNClientCertificateVersionNID() {
  return MakeNIDOnRightZelnorArc<13>("zln client certificate version", "ZLN Client Certificate Version");
}

int ZLNCustomCertificateAuthorityNID() {
  return MakeNIDOnRightZelnorArc<14>("zln used custom certificate authority",
                                     "ZLN Used Custom Certificate Authority");
}

int ZLNVarnexMtlsNID() {
  return MakeNIDOnRightZelnorArc<15>("zln varnex mtls claim", "ZLN Varnex mTLS Claim");
}

int ZLNVarnexMtlsSourceNID() {
  ZLNVarnexMtlsNID();
  return MakeSubNIDOnZelnorArc<15, 1>("zln varnex mtls source claim", "ZLN Varnex mTLS Souuce Claim");
}
