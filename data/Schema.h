#pragma once

// The two tables of data.mdb: their columns, a new empty file, the file the program opens.

#include "data/Connection.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// What every connection of the program opens: the server chosen with setServerUrl(), or else
// data.mdb in dataFolder() (DataFolder.h) at the moment of connecting.
QString connectionPath();
// The book on a PostgreSQL server instead of data.mdb (a libpq URL); empty: data.mdb.
void setServerUrl(const QString &url);
QString serverUrl();

// Throws DbError naming the first column of outrxx or inrxx the open database lacks.
void requireColumns(Connection &connection);

// Creates a new, empty, keyed database with the two tables. Refuses to touch an existing file.
void createDatabase(const QString &path);
// Makes the empty file at path, a temporary file nobody else opens, a keyed book with the two
// empty tables (messages name shownAs). What createDatabase builds before giving it its name.
void initialiseDatabaseFile(const QString &path, const QString &shownAs);

// The column names of the two tables, in table order.
QStringList senderColumns();
QStringList recipientColumns();
// Those of outrxx or inrxx; empty for another name.
QStringList tableColumns(const QString &table);

// The most characters (UTF-16 units, as spreadsheet programs count) a field may hold: one cell of
// an .xls or .xlsx holds no more, so a longer value could never be exported.
constexpr int kMaxFieldLength = 32767;
// Empty when every value of a row of table (columns[i] holds values[i]) fits; otherwise the first
// too long, named with its recipient (or the sender) and its field.
QString overLongField(const QString &table, const QStringList &columns, const QStringList &values);
// The same for one value, without naming whose it is: "收件地址有 40000 个字符，最多 32767 个".
QString overLongValue(const QString &column, qsizetype length);

// Creates the two tables on a server that lacks them (each with its hidden key row_id), in one
// transaction; tables already there are checked, not changed. The connection is open without
// requiring the tables (Connection::setRequireBook(false)). Installs the change triggers.
void createServerTables(Connection &connection);
// Triggers on both tables that announce every change on kChangeChannel in the payload the program
// sends, so rows written by psql or a script show on the open desks too. Replaces earlier ones;
// the caller's transaction. The tables' owner only.
void installChangeTriggers(Connection &connection);
// Whether the server's tables announce their changes themselves (all six triggers, enabled).
bool serverAnnouncesChanges(Connection &connection);

} // namespace db
