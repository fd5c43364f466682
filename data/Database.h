#pragma once

// Access to the address book: Connection and Statement in front of the book's backend (the
// encrypted file or a PostgreSQL server, Backend.h); Dataset holds a static snapshot of one
// "select * from <table> ..." statement and writes its edits back by the row's key.
// This header brings the whole data layer's database classes in.

#include "data/Backend.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "data/Schema.h"
#include "data/Statement.h"
