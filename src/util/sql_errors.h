#pragma once
// Telling SQLite's refusals apart where a caller handles one kind on its own.
#include <SQLiteCpp/SQLiteCpp.h>

namespace varrow::util {

// True when a write was refused by a unique key or the primary key.
bool is_unique_clash(const SQLite::Exception& e);

}  // namespace varrow::util
