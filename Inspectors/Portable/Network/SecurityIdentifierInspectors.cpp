/*
 * Converts SID text to a byte record, compares records and writes them back as text, then
 * registers the type, its equality, its cast and a property for the expression language. The
 * constructor accepts text that is no SID and leaves the record empty; the failure shows later,
 * when text is asked for.
 */
#include "Inspectors/Portable/Network/SecurityIdentifierInspectors.h"

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Strings/SecurityIdentifier/SecurityIdentifierText.h"

char const* security_identifier::TypeName() { return "security identifier"; }

security_identifier::security_identifier(UStringRef<UTF8> const& text) {
  // The bytes are copied into the member, so the record outlives this local array.
  SizedAutoArray<unsigned char> const record = ConvertStringSidToSid(text);
  m_record.assign(record.begin(), record.end());
}

bool operator==(security_identifier const& a, security_identifier const& b) {
  return EqualSid(a.Record(), b.Record());
}

inspector_string SecurityIdentifierAsString(security_identifier const& sid) {
  // An identifier made from text that was no SID has no text to give back.
  if (sid.Record().empty()) throw NoSuchObject();
  return inspector_string(ConvertSidToStringSid(sid.Record()));
}

namespace {

// Registered in this order; unregistered in reverse at exit.
Type<security_identifier, NotFingerprintable> const securityIdentifierType;
RelationEqual<security_identifier, security_identifier> const sidEqual(DependsOnlyOnParameters);
Cast<security_identifier, inspector_string> const sidAsString("string", SecurityIdentifierAsString,
                                                              DependsOnlyOnParameters);
// Shares its function with the cast above, so both give the same text and fail alike.
Property<security_identifier, inspector_string> const componentString("component string", "component strings",
                                                                      SecurityIdentifierAsString, nullptr);

}  // namespace
