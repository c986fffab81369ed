#pragma once
// A list reader asks the inspectors' transcoding whether names and URLs in the content-file
// character set must be converted to UTF-8, or are UTF-8 already.
#include "Inspectors/Portable/Contexts/InspectorTranscodeContext.h"
