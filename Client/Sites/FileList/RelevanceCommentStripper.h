#pragma once
// What the list writer asks of the relevance language: an expression without its comments, so
// that the comments of a site's author do not travel in every list.

#include <string>
#include <string_view>

class RelevanceCommentStripper {
 public:
  virtual ~RelevanceCommentStripper() = default;
  virtual std::string StripRelevanceComments(std::string_view relevance) const = 0;
};
