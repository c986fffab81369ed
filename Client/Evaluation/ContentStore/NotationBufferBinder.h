#pragma once
// The SQLite columns of stored notation records, the current one and the older one without the
// download size: each read into a record cleared to zero, filled only from a blob of exactly the
// record's size, so a NULL column or a blob of any other size reads as a record never written.

#include "Client/Evaluation/ContentStore/NotationBuffer.h"
#include "Formats/SQLite/SQLite.h"

namespace SQLite {

template <>
struct Binder<NotationBuffer> : FixedRecordBinder<NotationBuffer> {};

template <>
struct Binder<NotationBuffer5> : FixedRecordBinder<NotationBuffer5> {};

}  // namespace SQLite
