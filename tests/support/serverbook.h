#pragma once

// A new, empty address book on the test command's PostgreSQL server: a fresh database
// (pgtest::freshDatabase) with the program's two tables. For tests that link the data layer.

#include "data/Database.h"
#include "pgtest.h"

namespace testsupport {

// The book's URL; empty with the reason in *error when the database could not be made.
// Failures of the data layer itself are thrown as db::DbError.
inline QString serverBook(const QString &name, QString *error = nullptr)
{
    const QString url = pgtest::freshDatabase(name, error);
    if (url.isEmpty())
        return url;
    db::Connection c;
    c.setPath(url);
    c.setRequireBook(false);
    c.open();
    db::createServerTables(c);
    return url;
}

} // namespace testsupport
