#pragma once

// The throw-away PostgreSQL server of the test command (tools/testpg.sh). Its URLs come from the
// environment: WAYBILL_TEST_POSTGRES (superuser, Unix socket), WAYBILL_TEST_POSTGRES_TCP (the
// same over 127.0.0.1) and WAYBILL_TEST_POSTGRES_PWROLE (user:password of a role that must log in
// with its password). Shell tests reach the same functions through the `pgtest` and `needs`
// programs.

#include <QString>

namespace pgtest {

// WAYBILL_TEST_POSTGRES, or empty.
QString serverUrl();

// Empty when the server is set and answers; otherwise what is missing, for WAYBILL_NEED.
QString serverMissing();

// Drops (closing its connections) and creates the database NAME_PID, so parallel test processes
// do not meet; returns its superuser URL over the socket, or empty with the reason in *error.
QString freshDatabase(const QString &name, QString *error = nullptr);

// The URL of dbUrl's database over 127.0.0.1, as dbUrl's user or as `user`; empty when
// WAYBILL_TEST_POSTGRES_TCP is not set.
QString tcpUrl(const QString &dbUrl, const QString &user = QString());

struct Login
{
    QString user;
    QString password;
};
// From WAYBILL_TEST_POSTGRES_PWROLE; an empty user when it is not set.
Login passwordRole();

// Runs the statements; empty when they succeeded, otherwise the server's message.
QString execute(const QString &url, const QString &sql);

// The first column of the first row as text; a null QString with the reason in *error when the
// query failed (an SQL NULL or no row gives an empty, non-null text).
QString queryValue(const QString &url, const QString &sql, QString *error = nullptr);

} // namespace pgtest
