/*
 * Makes the chain a single stage: its input end is the stripper itself.
 */
#include "Client/Evaluation/RelevanceComments/ActionRelevanceCommentStripper.h"

DataReceiver& ActionRelevanceCommentStripper::operator()(DataReceiver& downstream) { return m_stripper(downstream); }
