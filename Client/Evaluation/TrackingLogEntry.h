#pragma once
// The entry record is part of the inspectors' evaluation-manager table, which reads its fields.
#include "Inspectors/Portable/Contexts/TrackingLogEntry.h"
