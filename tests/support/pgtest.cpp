#include "pgtest.h"

#include <QCoreApplication>
#include <QUrl>

#include <libpq-fe.h>

#include <memory>

namespace pgtest {

namespace {

struct ConnectionCloser
{
    void operator()(PGconn *c) const { PQfinish(c); }
};
struct ResultClearer
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using ConnectionPtr = std::unique_ptr<PGconn, ConnectionCloser>;
using ResultPtr = std::unique_ptr<PGresult, ResultClearer>;

QString serverMessage(const char *text)
{
    return QString::fromUtf8(text).simplified();
}

// Connects, or returns null with the reason in *error. A server that does not answer is given up
// after a few seconds instead of libpq's endless default.
ConnectionPtr connect(const QString &url, QString *error)
{
    const QByteArray conninfo = url.toUtf8();
    const char *keywords[] = {"dbname", "connect_timeout", nullptr};
    const char *values[] = {conninfo.constData(), "5", nullptr};
    ConnectionPtr c(PQconnectdbParams(keywords, values, 1));
    if (c && PQstatus(c.get()) == CONNECTION_OK) {
        // "database ... does not exist, skipping" and the like are no news to a test.
        PQsetNoticeProcessor(
            c.get(), [](void *, const char *) {}, nullptr);
        return c;
    }
    if (error)
        *error = c ? serverMessage(PQerrorMessage(c.get())) : QStringLiteral("out of memory");
    return nullptr;
}

// The parts of a libpq URL or key=value string that the URLs here are made of.
struct Parts
{
    QString user, host, port, dbname;
};

Parts parse(const QString &url)
{
    Parts parts;
    char *message = nullptr;
    PQconninfoOption *options = PQconninfoParse(url.toUtf8().constData(), &message);
    PQfreemem(message);
    if (!options)
        return parts;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString value = QString::fromUtf8(o->val);
        const QByteArray key(o->keyword);
        if (key == "user")
            parts.user = value;
        else if (key == "host")
            parts.host = value;
        else if (key == "port")
            parts.port = value;
        else if (key == "dbname")
            parts.dbname = value;
    }
    PQconninfoFree(options);
    return parts;
}

QString encoded(const QString &text, const QByteArray &keep = QByteArray())
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
}

} // namespace

QString serverUrl()
{
    return qEnvironmentVariable("WAYBILL_TEST_POSTGRES");
}

QString serverMissing()
{
    const QString url = serverUrl();
    if (url.isEmpty())
        return QStringLiteral(
            "PostgreSQL test server (WAYBILL_TEST_POSTGRES not set; run through tools/dev.sh test)");
    QString error;
    if (!connect(url, &error))
        return QStringLiteral("PostgreSQL test server %1 does not answer (%2; tools/testpg.sh starts one)")
            .arg(url, error);
    return {};
}

QString freshDatabase(const QString &name, QString *error)
{
    QString dbname;
    for (const QChar ch : name.toLower().left(40))
        dbname += (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) || ch.isDigit() ? ch : QLatin1Char('_');
    dbname += QStringLiteral("_%1").arg(QCoreApplication::applicationPid());

    const QString url = serverUrl();
    QString failure = url.isEmpty() ? QStringLiteral("WAYBILL_TEST_POSTGRES not set") : QString();
    if (failure.isEmpty())
        failure = execute(url, QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(dbname));
    // CREATE DATABASE cannot share a transaction (one multi-statement query) with the drop.
    if (failure.isEmpty())
        failure = execute(url, QStringLiteral("CREATE DATABASE \"%1\"").arg(dbname));
    if (!failure.isEmpty()) {
        if (error)
            *error = QStringLiteral("cannot make database %1: %2").arg(dbname, failure);
        return {};
    }
    const Parts server = parse(url);
    QString made = QStringLiteral("postgresql://%1@/%2?host=%3")
                       .arg(encoded(server.user), encoded(dbname), encoded(server.host, "/"));
    if (!server.port.isEmpty())
        made += QStringLiteral("&port=") + server.port;
    return made;
}

QString tcpUrl(const QString &dbUrl, const QString &user)
{
    const QString tcp = qEnvironmentVariable("WAYBILL_TEST_POSTGRES_TCP");
    if (tcp.isEmpty())
        return {};
    const Parts server = parse(tcp);
    const Parts db = parse(dbUrl);
    return QStringLiteral("postgresql://%1@%2:%3/%4")
        .arg(encoded(user.isEmpty() ? db.user : user), server.host, server.port, encoded(db.dbname));
}

Login passwordRole()
{
    const QString role = qEnvironmentVariable("WAYBILL_TEST_POSTGRES_PWROLE");
    const int colon = role.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return {};
    return {role.left(colon), role.mid(colon + 1)};
}

QString execute(const QString &url, const QString &sql)
{
    QString error;
    ConnectionPtr c = connect(url, &error);
    if (!c)
        return error;
    ResultPtr r(PQexec(c.get(), sql.toUtf8().constData()));
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return {};
    return serverMessage(PQerrorMessage(c.get()));
}

QString queryValue(const QString &url, const QString &sql, QString *error)
{
    QString failure;
    ConnectionPtr c = connect(url, &failure);
    if (c) {
        ResultPtr r(PQexec(c.get(), sql.toUtf8().constData()));
        if (r && PQresultStatus(r.get()) == PGRES_TUPLES_OK) {
            if (PQntuples(r.get()) == 0 || PQnfields(r.get()) == 0)
                return QLatin1String("");
            return QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
        }
        failure = serverMessage(PQerrorMessage(c.get()));
    }
    if (error)
        *error = failure;
    return {};
}

} // namespace pgtest
