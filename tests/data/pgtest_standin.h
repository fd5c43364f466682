#pragma once

// Stand-in for the test server helpers until they are merged.

#include "data/Database.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace pgtest {

inline QString serverUrl()
{
    return qEnvironmentVariable("WAYBILL_TEST_POSTGRES");
}

inline QString execute(const QString &url, const QString &sql)
{
    try {
        db::Connection c;
        c.setPath(url);
        c.setRequireBook(false);
        c.open();
        c.exec(sql);
    } catch (const db::DbError &e) {
        return e.message();
    }
    return {};
}

inline QString serverMissing()
{
    if (serverUrl().isEmpty())
        return QStringLiteral("PostgreSQL test server (WAYBILL_TEST_POSTGRES not set)");
    const QString error = execute(serverUrl(), QStringLiteral("SELECT 1"));
    return error.isEmpty() ? QString() : QStringLiteral("PostgreSQL test server does not answer: ") + error;
}

inline QString freshDatabase(const QString &name, QString *error = nullptr)
{
    const QString dbname = QStringLiteral("%1_%2").arg(name).arg(QCoreApplication::applicationPid());
    QString failure =
        execute(serverUrl(), QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(dbname));
    if (failure.isEmpty())
        failure = execute(serverUrl(), QStringLiteral("CREATE DATABASE \"%1\"").arg(dbname));
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return {};
    }
    QString url = serverUrl();
    url.replace(QRegularExpression(QStringLiteral("^(postgres(?:ql)?://[^/]*/)[^?]*")),
                QStringLiteral("\\1") + dbname);
    return url;
}

} // namespace pgtest
