#pragma once
// The questions the directory records' refresh asks: the binding, the distinguished names and
// domains of the computer and of a user, and their groups expanded through nested groups. The
// answers follow one rule: on a computer that is not bound a negative answer is final (true
// with the reason in the error text); on a bound one a failed lookup answers false, which the
// refresh counts as a failure. Where the records come from is the subclass's: none at all
// (`NotBoundDirectory`) or the domain's LDAP service (`LdapDirectory`).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Mac/Directory/ActiveDirectoryRecords.h"

class ActiveDirectoryInspectorContext;

// The directory could not be asked (the tool failed, timed out or talked too much).
class DirectoryQueryFailed : public DebuggableException {
 public:
  explicit DirectoryQueryFailed(std::string reason) : m_reason(std::move(reason)) {}
  char const* what() const noexcept override { return m_reason.c_str(); }

 private:
  std::string m_reason;
};

extern char const kDNMissingMessage[];
extern char const kNotDomainUserMessage[];
extern char const kNoDomainAvailableMessage[];
extern char const kNotDomainComputerMessage[];
extern char const kNoDNForGroupsMessage[];

enum class DirectoryRecordKind { Computer, User, Group };

struct DirectoryRecord {
  std::string distinguishedName;
  std::string category;
  std::vector<std::string> memberOf;
  std::string sid;
};

class DirectoryQueries {
 public:
  DirectoryQueries() = default;
  DirectoryQueries(DirectoryQueries const&) = delete;
  DirectoryQueries& operator=(DirectoryQueries const&) = delete;
  virtual ~DirectoryQueries() = default;

  virtual bool IsBound() = 0;
  // Where a bound computer's records come from; empty when not bound.
  virtual std::string NodeName() = 0;
  // The record of that kind and name, none when there is none; DirectoryQueryFailed when the
  // directory could not be asked.
  virtual std::optional<DirectoryRecord> Fetch(DirectoryRecordKind kind, std::string_view name) = 0;
  // The computer's account name ("office-mac$").
  virtual std::string AccountName() = 0;

  bool GetLocalComputerDistinguishedName(std::string& domain, std::string& distinguishedName,
                                         std::string& error);
  bool GetLocalUserDistinguishedName(std::string_view name, std::string_view domain,
                                     std::string& distinguishedName, std::string& error);
  // Failures of the directory leave by exception.
  bool GetLocalComputerGroups(ActiveDirectoryInspectorContext const& context,
                              std::vector<ActiveDirectoryGroup>& groups, std::string& error);
  bool GetLocalUserGroups(ActiveDirectoryInspectorContext const& context, std::string_view name,
                          std::string_view domain, std::vector<ActiveDirectoryGroup>& groups,
                          std::string& error);
  // Always true: there is no device identifier to learn here.
  bool GetLocalComputerDeviceId(std::string& deviceId, std::string& message);
  // The user's domain, from the category of its record or else from the node it comes from.
  bool IsDomainUser(std::string_view name, std::string& domain);

  // Lookups made by the last group expansion (one for the record, one per new group).
  std::size_t LastExpansionLookups() const { return m_lookups; }

 private:
  bool GetDomain(DirectoryRecordKind kind, std::string_view name, std::string& domain);
  bool GetDistinguishedName(DirectoryRecordKind kind, std::string_view name, std::string& distinguishedName);
  bool AddMemberGroups(DirectoryRecordKind kind, ActiveDirectoryInspectorContext const& context,
                       std::vector<ActiveDirectoryGroup>& groups, std::string_view name);

  std::size_t m_lookups = 0;
};

// A computer that belongs to no directory: every question gets the final negative answer.
class NotBoundDirectory final : public DirectoryQueries {
 public:
  explicit NotBoundDirectory(std::string accountName) : m_account(std::move(accountName)) {}
  bool IsBound() override { return false; }
  std::string NodeName() override { return {}; }
  std::optional<DirectoryRecord> Fetch(DirectoryRecordKind, std::string_view) override {
    return std::nullopt;
  }
  std::string AccountName() override { return m_account; }

 private:
  std::string m_account;
};
