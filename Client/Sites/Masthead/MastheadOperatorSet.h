#pragma once
// The action site's operator list, as the masthead's "Operator-List" part gives it:
//
//   version=2
//   :seq=3:cn=Jo Doe:type=Operator:dbname=jdoe:actions=Enable:dbis=false:
//
// The first line is the tag, compared ignoring case. Each later line holds the values after
// their keys, each value ending before the next ":"; a line that lacks a sequence number from 1
// to 2147483647, a common name, a type, a database name or an actions value is skipped, and so is
// text after the last line break. Two operators outside the database with the same common name
// and type (ignoring case) make each other invalid.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Client/Sites/Masthead/MastheadOperator.h"
#include "Core/Bytes.h"

class MastheadOperatorSet {
 public:
  static constexpr std::string_view kVersionTag = "version=2";

  MastheadOperatorSet() = default;
  // Both rebuild the records one by one, so the valid flags are computed afresh.
  MastheadOperatorSet(MastheadOperatorSet const& other);
  MastheadOperatorSet& operator=(MastheadOperatorSet const& other);

  // Clears the set and loads the text; "%" and two hexadecimal digits stand for a byte when
  // `decode` is set, and a malformed escape empties its value. False unless the text begins
  // with the tag and a line break and holds more than that.
  bool LoadMastheadOperatorSet(ConstData text, bool decode);
  void AddMastheadOperator(std::uint32_t sequenceNumber, std::string commonName, std::string type,
                           std::string databaseName, bool actions, bool database);

  std::size_t Count() const { return m_operators.size(); }
  // Throws BadOperatorIndex past the end.
  MastheadOperator const& Operator(std::size_t index) const;
  // The first with this database name (ignoring ASCII case), or AnyAdminOperator.
  MastheadOperator const& FindOperator(std::string_view databaseName) const;
  // The first with this sequence number, or AnyAdminOperator.
  MastheadOperator const& FindOperator(std::uint32_t sequenceNumber) const;
  bool ContainsOperator(std::string_view databaseName) const;
  // Drops every record with this database name (ignoring ASCII case); the others keep their flags.
  void RemoveOperator(std::string_view databaseName);
  void Clear();

  // Same records in the same order, by MastheadOperator's equality.
  friend bool operator==(MastheadOperatorSet const& a, MastheadOperatorSet const& b);

 private:
  void IndexNames();

  std::vector<MastheadOperator> m_operators;
  // The first record outside the database of each common name and type, in lower case.
  std::unordered_map<std::string, std::size_t> m_firstOfName;
};
