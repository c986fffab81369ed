#pragma once
// Comment stripping for action scripts: the comments inside the script's relevance
// substitutions ("{...}") are replaced by one space each; the rest of the script, doubled
// braces included, stays as it is. Lines are split at CR, LF or CR LF and joined by "\r\n"; a
// last line without a break gets none. A comment still open where its substitution ends (at its
// "}" or at the end of its line) throws UnterminatedRelevanceComment, and nothing is returned.

#include <string>

#include "Client/Evaluation/RelevanceComments/RelevanceCommentStripper.h"
#include "Core/Bytes.h"

std::string StripActionRelevanceComments(ConstData script);
// The same for a script that arrives in pieces, each fed as its own chunk.
std::string StripActionRelevanceComments(ConstDataRopeReference pieces);
