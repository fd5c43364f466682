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

namespace {

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// What libpq would refuse or misread in a URL, found before libpq sees it: its own complaint would
// be English and may quote the password. Empty when the URL is well formed.
QString malformedUrl(const QString &url)
{
    const QString rest = url.mid(url.indexOf(QLatin1String("://")) + 3);
    for (const QChar c : rest)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return QStringLiteral("地址中不能有空格或控制字符");
    for (qsizetype i = rest.indexOf(u'%'); i >= 0; i = rest.indexOf(u'%', i + 1)) {
        if (i + 2 >= rest.size() || !isHex(rest.at(i + 1)) || !isHex(rest.at(i + 2)))
            return QStringLiteral("“%”后面应是两位十六进制数字（“%”本身要写成 %25）");
        if (rest.at(i + 1) == u'0' && rest.at(i + 2) == u'0')
            return QStringLiteral("地址中不能有 %00");
    }
    // libpq takes everything before the first "@" that comes before a "/" as user and password.
    const qsizetype slash = rest.indexOf(u'/');
    const QString authority = slash < 0 ? rest : rest.left(slash);
    const qsizetype at = authority.indexOf(u'@');
    if (at >= 0 && authority.indexOf(u'@', at + 1) >= 0)
        return QStringLiteral("地址中有不止一个“@”（用户名或密码中的 @ 要写成 %40）");
    QString hosts = at >= 0 ? authority.mid(at + 1) : authority;
    const qsizetype query = hosts.indexOf(u'?');
    if (query >= 0)
        hosts.truncate(query);
    for (const QString &host : hosts.split(u',')) {
        // host, host:port, [v6], [v6]:port
        QString port;
        if (host.startsWith(u'[')) {
            const qsizetype close = host.indexOf(u']');
            if (close < 0)
                return QStringLiteral("主机“%1”缺少“]”").arg(host);
            const QString after = host.mid(close + 1);
            if (!after.isEmpty() && !after.startsWith(u':'))
                return QStringLiteral("主机“%1”写得不对").arg(host);
            port = after.mid(1);
        } else if (host.contains(u':')) {
            port = host.section(u':', 1);
        } else {
            continue;
        }
        bool number = false;
        const int value = port.toInt(&number);
        if (!port.isEmpty() && (!number || value < 1 || value > 65535 || port.startsWith(u'+')))
            return QStringLiteral("端口“%1”不是 1 到 65535 之间的数字").arg(port);
    }
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        PQconninfoOption *known = PQconndefaults();
        QStringList keywords;
        for (PQconninfoOption *o = known; o && o->keyword; ++o)
            keywords << QString::fromLatin1(o->keyword);
        PQconninfoFree(known);
        for (const QString &pair : rest.mid(question + 1).split(u'&')) {
            if (pair.isEmpty())
                continue;
            const qsizetype equals = pair.indexOf(u'=');
            if (equals <= 0)
                return QStringLiteral("参数“%1”缺少“=值”").arg(pair.left(40));
            const QString key = pair.left(equals);
            if (key == QLatin1String("password"))
                continue;
            if (pair.indexOf(u'=', equals + 1) >= 0)
                return QStringLiteral("参数“%1”中有不止一个“=”（值中的 = 要写成 %3D）").arg(key.left(40));
            if (!keywords.contains(key) && key != QLatin1String("ssl"))
                return QStringLiteral("不认识参数“%1”").arg(key.left(40));
        }
    }
    return QString();
}

} // namespace

QString serverPasswordRefusal()
{
    return QStringLiteral(
        "服务器地址中不能写密码：本软件不保存密码，命令行中的密码还会被这台电脑上的其他用户看到。"
        "请把密码写在 ~/.pgpass 中（chmod 600 ~/.pgpass），或放在环境变量 PGPASSWORD 中，"
        "或不写密码，连接时按提示输入");
}

QString serverUrlProblem(const QString &url, bool refusePassword)
{
    const QString trimmed = url.trimmed();
    if (!isServerUrl(trimmed))
        return QStringLiteral("“%1”不是服务器地址，应写成 postgresql://用户@主机:端口/数据库").arg(url);
    const QString shape = QStringLiteral("，应写成 postgresql://用户@主机:端口/数据库");
    if (const QString why = malformedUrl(trimmed); !why.isEmpty())
        return QStringLiteral("服务器地址“%1”写得不对：%2%3").arg(shownServer(trimmed), why, shape);
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(trimmed.toUtf8().constData(), &error);
    // libpq's reason is English and may quote the password: only our own words are shown.
    PQfreemem(error);
    if (!options)
        return QStringLiteral("服务器地址“%1”写得不对%2").arg(shownServer(trimmed), shape);
    bool hasPassword = false;
    for (PQconninfoOption *o = options; o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            hasPassword = true;
    PQconninfoFree(options);
    if (refusePassword && hasPassword)
        return serverPasswordRefusal();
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
        if (isServerUrl(m_place))
            typedpasswords::forget(shownPlace());
        return {false, e.message()};
    }
    if (isServerUrl(m_place))
        typedpasswords::confirm(shownPlace());
    m_testedPlace = m_place;
    QString text = connection.followsOtherDesks()
                       ? QStringLiteral("连接成功：服务器 %1 上的通讯录共有 %2 个收件人。")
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
