#pragma once

// The test server: WAYBILL_TEST_POSTGRES names a superuser's URL of a throw-away cluster.

#include <QRegularExpression>
#include <QString>

#include <libpq-fe.h>

namespace pgtest {

inline QString serverMissing()
{
    return qEnvironmentVariableIsEmpty("WAYBILL_TEST_POSTGRES")
               ? QStringLiteral("a PostgreSQL server (WAYBILL_TEST_POSTGRES, set by tools/dev.sh test)")
               : QString();
}

// The superuser's URL with another database name.
inline QString urlOf(const QString &database)
{
    QString url = qEnvironmentVariable("WAYBILL_TEST_POSTGRES");
    static const QRegularExpression path(QStringLiteral("^(postgres(?:ql)?://[^/?]*)(/[^?]*)?"));
    return url.replace(path, QStringLiteral("\\1/") + database);
}

// Runs sql as the superuser on database; empty text on success, else the server's message.
inline QString run(const QString &database, const QString &sql)
{
    PGconn *conn = PQconnectdb(urlOf(database).toUtf8().constData());
    QString error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = QString::fromUtf8(PQerrorMessage(conn));
    } else {
        PGresult *result = PQexec(conn, sql.toUtf8().constData());
        if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK)
            error = QString::fromUtf8(PQresultErrorMessage(result));
        PQclear(result);
    }
    PQfinish(conn);
    return error;
}

// The URL of a new, empty database called name (an old one of that name is dropped first).
inline QString freshDatabase(const QString &name)
{
    run(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    const QString error = run(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(name));
    if (!error.isEmpty())
        qFatal("cannot create the test database %s: %s", qPrintable(name), qPrintable(error));
    return urlOf(name);
}

} // namespace pgtest
