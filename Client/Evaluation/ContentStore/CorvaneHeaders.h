#pragma once
// How the content-message inspectors walk a site's messages and read their headers. None of
// these throws: every failure is a false answer.

#include "Core/Bytes.h"

class SiteMap;
struct InspectorCorvaneData;

// The next complete message of the site from data->adviceIndex on (relevant ones or offers
// only when asked), a leaf or a group leader; fills data with it.
bool FRGetCorvaneProperties(SiteMap const* site, InspectorCorvaneData* data, bool relevantOnly, bool offersOnly);
// The size of the header of the message data names.
bool FRGetCorvaneHeaderSize(InspectorCorvaneData* data);
// Reads data->headerSize bytes of the message's header into data->headerBuffer.
bool FRGetCorvaneHeaderData(InspectorCorvaneData* data);
// The first field of the header named `name` (letter case aside), or with an empty name the
// first field, whose name is then returned in `name`. On a match `value` holds the field's last
// value piece and `rest` the header from the next field on, or its end after the last field,
// so that calling again with `rest` goes on; false when no field matches.
bool FRGetCorvaneHeader(ConstData header, ConstData& name, ConstData& value, ConstData& rest);
