#pragma once
// A new certificate set is put in place in the key-storage folder so that a process killed at
// any point leaves either the complete old set or the complete new one:
//
// 1. every file of the set is written under its staging name ("{name}.tmp", 0600, synced);
// 2. once the set is verified, the marker "__ClientCertificateSet.ready" names what the set
//    holds and how it replaces the old one; it is written last, synced and renamed into place
//    (the set counts as taken from then on);
// 3. the moves run (each one checks what is already done, so a second run finishes a first),
//    then the marker is removed.
//
// At start-up and before each exchange RecoverKeyStorage finishes a set whose marker exists and
// removes the staging files of one that never got its marker.

#include <string_view>

#include "Files/FileLocation.h"

struct CertificateSetContents {
  // A certificate update: the current certificate, CA and custom root move to the legacy names.
  // A key exchange instead: the legacy files are deleted and the staged key moves into place.
  bool update = false;
  bool customRoot = false;
  bool token = false;
};

// The marker's name.
inline constexpr char kCertificateSetMarker[] = "__ClientCertificateSet.ready";

// Steps 2 and 3 for a set whose files are staged. Throws FileIOError; the set is taken once
// this has written the marker, and a later RecoverKeyStorage finishes it.
void CommitCertificateSet(FileLocation const& keyStorage, CertificateSetContents const& contents);
// Finishes a marked set, or removes the staging files when there is no marker. Never throws.
void RecoverKeyStorage(FileLocation const& keyStorage);
// Removes the staging files of a set (the marker stays). Never throws.
void DiscardStagedCertificateSet(FileLocation const& keyStorage);

// Called before each move with its number from 0; for the tests that stop a process midway.
using CertificateSetMoveObserver = void (*)(int move);
void SetCertificateSetMoveObserver(CertificateSetMoveObserver observer);
