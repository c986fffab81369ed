#pragma once
// Escaping of text for LDAP search filters and distinguished names, and reading the value of
// a distinguished name's first component, for the directory-service inspectors (UTF-8 in and
// out).
//
// EscapeLDAPDistinguishedName escapes only "/" (the separator of the directory service's own
// paths); it is no RFC 4514 escaper. Directory code that puts a user or group name into a
// distinguished name must escape it fully (",", "+", "\"", "\\", "<", ">", ";", a leading "#"
// or space, a trailing space, NUL) with an escaper of its own, or a name such as "Smith, John"
// changes the meaning of the name it is put into.

#include "Core/StringFamily/UString.h"

// "*", "(", ")", "\", NUL and "/" become "\" and the byte's two lower-case hexadecimal digits.
AutoUString<UTF8> EscapeLDAPSearchQuery(UStringRef<UTF8> const& text);
// Every "/" becomes "\/"; nothing else changes.
AutoUString<UTF8> EscapeLDAPDistinguishedName(UStringRef<UTF8> const& text);
// The unescaped value of the first component ("Smith, John" of "CN=Smith\, John,OU=Staff").
// Only a component followed by another is decoded; false, leaving out unchanged, otherwise.
// Hexadecimal escapes ("\2c") stay as they are.
bool DecodeLDAPDistinguishedNameComponent(UStringRef<UTF8> const& text, CopiedUString<UTF8>& out);
