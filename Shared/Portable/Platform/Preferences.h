#pragma once
// Preferences: property-list values stored by key in one file per (application, user, host)
// domain. A domain of any user lives under the system root in "/Library/Preferences"; a domain
// of the current user in "~/.config/zln/preferences". A domain of the current host is the file
// "ByHost/<application>.<host name>.plist" of its folder; a domain of any host is
// "<application>.plist".
//
// Changes are held in memory until the domain is synchronized, which writes the file under a
// temporary name, mode 0600, and renames it into place. A file that another user owns or that
// others can write is refused, on reading and on writing.
//
// A damaged file (cut short, empty, not a property-list dictionary, not a regular file, a
// symbolic link, writable by others or owned by another user) is refused when read; the next
// synchronisation of its domain renames it, as it stands, to "<file>.damaged" (a link is moved,
// never followed) and writes a sound file with the held changes, so that one damaged file does
// not stop every later write. The preferences notice (SetPreferencesNotice) is told.
//
// With a system root set, the current user's folder lies under the root as well: nothing
// outside the root is read or written.
//
// Reading by application searches, in this order: the current user on the current host, the
// current user on any host, any user on the current host, any user on any host.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Core/ExceptionPL.h"
#include "Platform/CFOwners.h"

// The user and host names that stand for a kind of domain rather than a name. They are told
// apart from names by identity, never by their text.
CFStringRef PreferencesAnyUser();
CFStringRef PreferencesCurrentUser();
CFStringRef PreferencesAnyHost();
CFStringRef PreferencesCurrentHost();
// The identifier of the running program: its file name.
CFStringRef PreferencesCurrentApplication();

// No domain of the search list holds the key.
class CFPreferencesCopyAppValueFailed : public DebuggableException {};

// Synchronizing failed; the text names the file and the cause.
class CFPreferencesAppSynchronizeFailed : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};
class CFPreferencesSynchronizeFailed : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

// A preferences file was not read: others can write it, it is not a regular file, or it is no
// property-list dictionary. The text names the file and the cause.
class PreferencesFileRefused : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

// A refused file that can be set aside and replaced: damaged rather than unreadable for a
// passing cause (an input error, missing permission).
class PreferencesFileDamaged : public PreferencesFileRefused {
 public:
  using PreferencesFileRefused::PreferencesFileRefused;
};

// Told, in words that name the file and the cause, when a damaged file was set aside. Empty by
// default; the agent logs it.
using PreferencesNotice = std::function<void(std::string_view text)>;
void SetPreferencesNotice(PreferencesNotice notice);

// Removes the temporary files that a writer killed before its rename left beside the domain's
// file. For start-up, before anything of the domain is written.
void RemoveAbandonedPreferenceFiles(CFStringRef application, CFStringRef user, CFStringRef host);

AutoCFPropertyList CopyAppPreference(CFStringRef key, CFStringRef application);

// The files of the application's search list, in search order, whether they exist or not: what
// a reader that keeps a copy of the application's preferences watches to know when to read
// them again. A domain that can have no file here (no home folder, a host name that cannot name
// a file) is left out.
std::vector<std::string> AppPreferenceFiles(CFStringRef application);

// Several keys of one application read through its search list, each file of the list read at
// most once for all of them, so that a reader of a few keys neither opens nor parses the same
// file again per key. While no file changes, Copy gives what CopyAppPreference gives for the key
// alone, except that a key no domain holds is null instead of a failure; a refused file fails
// each key whose search reaches it.
class AppPreferenceReading {
 public:
  explicit AppPreferenceReading(CFStringRef application);
  ~AppPreferenceReading();
  AppPreferenceReading(AppPreferenceReading const&) = delete;
  AppPreferenceReading& operator=(AppPreferenceReading const&) = delete;

  AutoCFPropertyList Copy(CFStringRef key);

 private:
  struct Domains;
  std::unique_ptr<Domains> m_domains;
};
// Sets the key for the current user on any host; a null value removes it.
void SetAppPreference(CFStringRef key, CFTypeRef value, CFStringRef application);
// Sets the key in the exact domain; a null value removes it.
void SetCFPreference(CFStringRef key, CFTypeRef value, CFStringRef application, CFStringRef user,
                     CFStringRef host);
// Writes the held changes of the application's domains and reads them again.
bool SynchronizeAppPreferences(CFStringRef application);
bool SynchronizeCFPreferences(CFStringRef application, CFStringRef user, CFStringRef host);

// The preferences of one application, read through the search list. Destroying the set
// synchronizes it; a failure then is dropped.
class AppPreferenceSet {
 public:
  explicit AppPreferenceSet(CFStringRef application);
  AppPreferenceSet(AppPreferenceSet const&) = delete;
  AppPreferenceSet& operator=(AppPreferenceSet const&) = delete;
  ~AppPreferenceSet();

  AutoCFPropertyList CopyPreference(CFStringRef key) const;
  void SetPreference(CFStringRef key, CFTypeRef value);
  bool Synchronize();

 private:
  AutoCFString m_application;
};

// The set of the running program, synchronized at process exit.
AppPreferenceSet& CurrentApplicationPreferenceSet();

// One exact domain for writing. Reading still goes through the application's search list.
class GeneralCFPreferenceSet {
 public:
  GeneralCFPreferenceSet(CFStringRef application, CFStringRef user, CFStringRef host);
  GeneralCFPreferenceSet(GeneralCFPreferenceSet const&) = delete;
  GeneralCFPreferenceSet& operator=(GeneralCFPreferenceSet const&) = delete;
  ~GeneralCFPreferenceSet();

  AutoCFPropertyList CopyPreference(CFStringRef key) const;
  void SetPreference(CFStringRef key, CFTypeRef value);
  bool Synchronize();

 private:
  AutoCFString m_application;
  AutoCFString m_user;
  AutoCFString m_host;
};
