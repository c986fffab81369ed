#pragma once
// The record of the analysis being evaluated, as the analysis manager fills it.

#include "Core/Time.h"

struct InspectorAnalysisData {
  // When its properties were last evaluated; 0 when never.
  Instant lastTime;
};
