#pragma once
// The check that an action's message file is signed by a key the action site's masthead vouches
// for, under the site's file-list rule (the owner, an administrator or the site's one operator;
// certificate validity periods ignored, revocations applied). The site folder's "*_crt.dat"
// files, or else its "CertStore.dat", only help build the signer's chain: trust comes from the
// masthead's keys alone.

#include <optional>

#include "Client/Actions/Scripts/Verified/VerifiedForExecution.h"
#include "Core/StringFamily/UString.h"

class FileLocation;
class Site;

// True when the file verifies; `signerName` is then the signer's "DBName:" name entry, else its
// common name. Never throws: every failure (no site, no masthead or one whose own signature
// fails, no signature, a signer not accepted) is false and leaves `signerName` as it was.
bool VerifyActionFileSignature(FileLocation const& messageFile, Site const* site, CopiedUString<UTF8>& signerName);

// The same check made for running the action: its proof, carrying the signer's name, or nothing.
// Declared with the proof (VerifiedForExecution.h), which only this check can make.
std::optional<VerifiedForExecution> VerifyActionFileForExecution(FileLocation const& messageFile, Site const* site);
