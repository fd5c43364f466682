#pragma once

#include <QStringList>

namespace db {
class Connection;
class Dataset;
} // namespace db

// Each command takes its own arguments (without the command name) and returns the exit code:
// 0 done, 1 failed (one line on stderr), 2 usage error, a bad value in the arguments included.
namespace ctl {
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

int runInit(const QStringList &args);
int runPrint(const QStringList &args);
int runCalibrate(const QStringList &args);
int runExport(const QStringList &args);
int runImport(const QStringList &args);
int runLayout(const QStringList &args);
int runServerInit(const QStringList &args);
int runCopy(const QStringList &args);
int runCheck(const QStringList &args);

// Whether url, given with --database, is a server address without a password: kDone, or
// kUsage once said on stderr.
int checkDatabaseOption(const QString &url);
// A server that asks for a password it found neither in ~/.pgpass nor in PGPASSWORD gets it
// typed on the terminal, unseen; without a terminal there is none.
void installPasswordPrompt();

// Prints "waybillctl: <text>" on stderr.
void fail(const QString &text);
// Opens the recipient list of the book at place through connection; false once the reason was
// said on stderr.
bool openRecipients(db::Connection &connection, db::Dataset &recipients, const QString &place);
} // namespace ctl
