#include "data/ServerChoice.h"

#include "data/Connection.h"
#include "data/DataFolder.h"
#include "data/DbError.h"
#include "data/Schema.h"
#include "data/Statement.h"

#include <QDir>
#include <QSettings>

#include <libpq-fe.h>

#include <map>

namespace db {

namespace {

// The same file as the printers' calibration and the layouts.
QSettings settings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("waybill"),
                     QStringLiteral("waybill"));
}

const char kServerKey[] = "database/server";

} // namespace

QString serverUrlProblem(const QString &url, bool refusePassword)
{
    const QString trimmed = url.trimmed();
    if (!isServerUrl(trimmed))
        return QStringLiteral("“%1”不是服务器地址，应写成 postgresql://用户@主机:端口/数据库").arg(url);
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(trimmed.toUtf8().constData(), &error);
    if (!options) {
        const QString why = error ? QString::fromUtf8(error).trimmed() : QString();
        PQfreemem(error);
        return QStringLiteral("服务器地址“%1”写得不对（%2）").arg(shownServer(trimmed), why);
    }
    bool hasPassword = false;
    for (PQconninfoOption *o = options; o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            hasPassword = true;
    PQconninfoFree(options);
    if (refusePassword && hasPassword)
        return QStringLiteral("服务器地址中不能写密码：本软件不保存密码。请把密码写在 ~/.pgpass 中，"
                              "或在连接时输入");
    return QString();
}

QString storedServerUrl()
{
    return settings().value(QLatin1String(kServerKey)).toString().trimmed();
}

BookPlaceChoice::BookPlaceChoice(const QString &current) : m_place(current.trimmed()) {}

void BookPlaceChoice::choose(const QString &place)
{
    m_place = place.trimmed();
}

QString BookPlaceChoice::shownPlace() const
{
    return m_place.isEmpty()
               ? QDir::toNativeSeparators(QDir(dataFolder()).filePath(QStringLiteral("data.mdb")))
               : shownServer(m_place);
}

BookPlaceChoice::Outcome BookPlaceChoice::test()
{
    m_testedPlace.reset();
    if (!m_place.isEmpty()) {
        if (const QString problem = serverUrlProblem(m_place, true); !problem.isEmpty())
            return {false, problem};
    }
    Connection connection;
    connection.setPath(m_place.isEmpty() ? QDir(dataFolder()).filePath(QStringLiteral("data.mdb")) : m_place);
    qint64 recipients = 0;
    QString readOnly;
    try {
        connection.open();
        Statement count(connection, QStringLiteral("SELECT count(*) FROM inrxx"));
        count.step();
        recipients = count.int64(0);
        readOnly = connection.readOnlyReason();
    } catch (const DbError &e) {
        if (connection.isServer())
            typedpasswords::forget(shownPlace());
        return {false, e.message()};
    }
    if (connection.isServer())
        typedpasswords::confirm(shownPlace());
    m_testedPlace = m_place;
    QString text = connection.isServer() ? QStringLiteral("连接成功：服务器 %1 上的通讯录共有 %2 个收件人。")
                                         : QStringLiteral("数据文件 %1 可以使用，通讯录共有 %2 个收件人。");
    text = text.arg(shownPlace()).arg(recipients);
    if (!readOnly.isEmpty())
        text += QStringLiteral("\n注意：数据只能读取，所做的修改无法保存（%1）").arg(readOnly);
    return {true, text};
}

QString BookPlaceChoice::save() const
{
    // Without a home the settings would go to /.config at the top of the disk.
    if (const QString problem = userFolderProblem("XDG_CONFIG_HOME"); !problem.isEmpty())
        return QStringLiteral("无法保存数据位置：%1").arg(problem);
    QSettings s = settings();
    if (m_place.isEmpty())
        s.remove(QLatin1String(kServerKey));
    else
        s.setValue(QLatin1String(kServerKey), m_place);
    s.sync();
    // A file with lines QSettings cannot read reports a format error even when the value was
    // written: what counts is whether the file now gives the value back.
    if (s.status() == QSettings::AccessError || storedServerUrl() != m_place)
        return QStringLiteral("无法保存数据位置到 %1").arg(QDir::toNativeSeparators(s.fileName()));
    return QString();
}

namespace typedpasswords {

namespace {

struct Memory
{
    std::map<QString, QString> working;    // server + user -> password that opened it
    QString typedServer, typedUser, typed; // typed last, not yet known to work
};

Memory &memory()
{
    static Memory m;
    return m;
}

QString key(const QString &server, const QString &user)
{
    return server + QLatin1Char('\n') + user;
}

} // namespace

QString answer(const QString &server, const QString &user, const std::function<QString()> &ask)
{
    Memory &m = memory();
    const auto it = m.working.find(key(server, user));
    if (it != m.working.end())
        return it->second;
    m.typed = ask();
    m.typedServer = server;
    m.typedUser = user;
    return m.typed;
}

void confirm(const QString &server)
{
    Memory &m = memory();
    if (m.typedServer != server || m.typed.isEmpty())
        return;
    m.working[key(m.typedServer, m.typedUser)] = m.typed;
    m.typed.clear();
}

void forget(const QString &server)
{
    Memory &m = memory();
    for (auto it = m.working.begin(); it != m.working.end();)
        it = it->first.startsWith(server + QLatin1Char('\n')) ? m.working.erase(it) : std::next(it);
    if (m.typedServer == server)
        m.typed.clear();
}

} // namespace typedpasswords

} // namespace db
