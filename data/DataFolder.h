#pragma once

// Where the program's data.mdb lives. Every connection, the backup and the restore ask
// dataFolder(), so they always work on the same file.

#include <QString>

namespace db {

// The folder of the database file in use: the folder set with setDataFolder(), or else the
// current directory at the moment of asking (a program started from a folder works there).
QString dataFolder();
// An empty folder returns to the current directory.
void setDataFolder(const QString &folder);

// The user's own data folder: $XDG_DATA_HOME/waybill, usually ~/.local/share/waybill. Empty
// when neither XDG_DATA_HOME nor HOME names an absolute folder (a service or a root shell
// without HOME would otherwise put it under /.local/share at the top of the disk).
QString userDataFolder();
// Why a user folder of kind ("XDG_DATA_HOME" or "XDG_CONFIG_HOME") cannot be found, in
// Chinese, or an empty text when it can.
QString userFolderProblem(const char *xdgVariable);

// Creates folder (with its parents) and an empty database in it when it holds no data.mdb.
// An existing data.mdb is never touched. Two copies of the program may do this at once: the
// file appears only when complete, and the copy that comes second uses the first one's. Throws
// DbError with a Chinese text on failure.
void createDataFolder(const QString &folder);

// What kept the last createDataFolder() from making the data folder's data.mdb, or an empty
// text. A later failure to open the missing file is told with this cause.
QString dataFolderProblem();

} // namespace db
