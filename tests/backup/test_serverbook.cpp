// A book moved between a file and a server, and backed up from and restored to a server.

#include "backup/BackupWindow.h"
#include "data/BookCopy.h"
#include "data/Database.h"
#include "data/DatabaseFiles.h"
#include "fixtures.h"
#include "pgtest.h"
#include "serverbook.h"
#include "shell/Application.h"
#include "testsupport.h"
#include "widgets/Messages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sqlite3.h>

namespace {

// A cell's text, or kNull for an SQL NULL.
const QString kNull = QStringLiteral("\x01NULL");
using Rows = QVector<QStringList>;

const char *kNeed = "a book on a PostgreSQL server";

// Every row of a table in key order, NULL told apart from empty text.
Rows readRows(db::Connection &c, const QString &table)
{
    QStringList quoted;
    for (const QString &column : db::tableColumns(table))
        quoted << QLatin1Char('"') + column + QLatin1Char('"');
    db::Statement st(
        c, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(quoted.join(u','), table, c.rowKey()));
    Rows rows;
    while (st.step()) {
        QStringList row;
        for (int i = 0; i < quoted.size(); ++i)
            row << (st.isNull(i) ? kNull : st.text(i));
        rows << row;
    }
    return rows;
}

Rows readRows(const QString &place, const QString &table)
{
    db::Connection c;
    c.setPath(place);
    c.open();
    return readRows(c, table);
}

void insertRows(const QString &place, const QString &table, const Rows &rows)
{
    db::Connection c;
    c.setPath(place);
    c.open();
    c.beginWrite();
    for (const QStringList &row : rows) {
        db::Statement st(c, QStringLiteral("INSERT INTO %1 VALUES (%2?,?,?,?,?,?,?)")
                                .arg(table, db::isServerUrl(c.path()) ? QStringLiteral("DEFAULT,") : QString()));
        for (int i = 0; i < row.size(); ++i) {
            if (row.at(i) == kNull)
                st.bindNull(i + 1);
            else
                st.bind(i + 1, row.at(i));
        }
        st.step();
    }
    c.commit();
}

QString newServerBook(const QString &name)
{
    QString error;
    const QString url = testsupport::serverBook(name, &error);
    if (url.isEmpty())
        qFatal("%s", qPrintable(error));
    return url;
}

QString newFileBook(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    db::createDatabase(path);
    return path;
}

const Rows kSender{{QStringLiteral("天津某某商行"), QStringLiteral("张三"),
                    QStringLiteral("天津市和平区“南京路”1号"), kNull, QString(),
                    QStringLiteral("13800000000"), QStringLiteral("张")}};

// Cells that a careless copy changes: NULL against empty, quotes, backslashes, escapes of
// COPY and LIKE, line breaks, characters outside the BMP, spaces at the ends, long text.
Rows awkwardRecipients()
{
    return {
        {QStringLiteral("收件单位"), QStringLiteral("王五"), kNull, kNull, kNull, kNull, kNull},
        {QString(), QString(), QString(), QString(), QString(), QString(), QString()},
        {QStringLiteral("O'Brien \"&\" Sons"), QStringLiteral("a\\b\\\\c"), QStringLiteral("\\N"),
         QStringLiteral("NULL"), QStringLiteral("50%_off"), QStringLiteral("'); DROP TABLE inrxx; --"),
         QStringLiteral("$1 ? ?")},
        {QStringLiteral("  前后空格  "), QStringLiteral("赵\t六"), QStringLiteral("第一行\n第二行\r\n第三行"),
         QStringLiteral("０１２３"), QStringLiteral("😀𠀀"), QStringLiteral("010-1234"),
         QString(5000, QChar(0x9F8D))},
    };
}

Rows manyRecipients(int count)
{
    Rows rows;
    for (int i = 0; i < count; ++i) {
        QStringList row;
        for (int c = 0; c < 7; ++c)
            row << ((i + c) % 11 == 0   ? kNull
                    : (i + c) % 13 == 0 ? QString()
                                        : QStringLiteral("第%1行'%2\\").arg(i).arg(c));
        rows << row;
    }
    return rows;
}

using Kind = db::Cell::Kind;

db::Cell cell(Kind kind, const QByteArray &bytes = QByteArray())
{
    return db::Cell{kind, bytes};
}

// A file book whose recipients' table another program made without column types, so each value
// keeps its storage class: three recipients 甲, 乙, 丙, and 乙's 备注 is remark.
QString typelessBook(const QTemporaryDir &dir, const db::Cell &remark)
{
    const QString path = newFileBook(dir, QStringLiteral("data.mdb"));
    insertRows(path, QStringLiteral("outrxx"), kSender);
    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(path));
    const auto closeRaw = qScopeGuard([raw] { sqlite3_close_v2(raw); });
    const QByteArray setup = QByteArray("PRAGMA key='") + db::kDatabasePassword +
                             "'; DROP TABLE inrxx; CREATE TABLE inrxx (单位名称, 收件人姓名, 收件地址, "
                             "邮政编码, 联系电话, 手机号码, 备注);";
    if (sqlite3_exec(raw, setup.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        qFatal("cannot set up %s", qPrintable(path));
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(raw, "INSERT INTO inrxx VALUES ('单位', ?, '地址', 100080, 13800000000, NULL, ?)", -1,
                       &st, nullptr);
    for (const char *name : {"甲", "乙", "丙"}) {
        sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
        const db::Cell v = qstrcmp(name, "乙") == 0 ? remark : cell(Kind::Text, "普通");
        const int size = int(v.bytes.size());
        switch (v.kind) {
        case Kind::Text:
            sqlite3_bind_text(st, 2, v.bytes.constData(), size, SQLITE_TRANSIENT);
            break;
        case Kind::Blob:
            sqlite3_bind_blob(st, 2, v.bytes.constData(), size, SQLITE_TRANSIENT);
            break;
        case Kind::Integer:
            sqlite3_bind_int64(st, 2, v.bytes.toLongLong());
            break;
        case Kind::Real:
            sqlite3_bind_double(st, 2, v.bytes.toDouble());
            break;
        case Kind::Null:
            sqlite3_bind_null(st, 2);
        }
        if (sqlite3_step(st) != SQLITE_DONE)
            qFatal("cannot insert into %s", qPrintable(path));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return path;
}

// Every cell of every row of a table in key order, as stored.
QVector<QVector<db::Cell>> readCells(const QString &place, const QString &table)
{
    db::Connection c;
    c.setPath(place);
    c.open();
    QStringList quoted;
    for (const QString &column : db::tableColumns(table))
        quoted << QLatin1Char('"') + column + QLatin1Char('"');
    db::Statement st(
        c, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(quoted.join(u','), table, c.rowKey()));
    QVector<QVector<db::Cell>> rows;
    while (st.step()) {
        QVector<db::Cell> row;
        for (int i = 0; i < quoted.size(); ++i)
            row << st.cell(i);
        rows << row;
    }
    return rows;
}

// What a cell becomes in a book whose columns are text: a number its digits.
db::Cell asText(const db::Cell &c)
{
    return c.kind == Kind::Integer || c.kind == Kind::Real ? cell(Kind::Text, c.bytes) : c;
}

// The backup window with its file dialogs and question answered by the test.
class Form : public BackupWindow
{
public:
    Form() : BackupWindow(nullptr)
    {
        messages::setConfirmRecorder([this](QWidget *, const QString &text) {
            questions << text;
            return true;
        });
        quitProgram = [this] { ++quits; };
    }
    ~Form() override { messages::setConfirmRecorder({}); }
    QString answer;
    QStringList questions;
    int quits = 0;

protected:
    QString chooseBackupName() override { return answer; }
    QString chooseRestoreName() override { return answer; }
};

} // namespace

Q_DECLARE_METATYPE(db::Cell)

namespace db {
// For QCOMPARE: the kind and the bytes in hex.
char *toString(const Cell &c)
{
    static const char *kinds[] = {"NULL", "INTEGER", "REAL", "TEXT", "BLOB"};
    return QTest::toString(QByteArray(kinds[int(c.kind)]) + ' ' + c.bytes.toHex(' '));
}
} // namespace db

class TestServerBook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { app::configure(); }
    void copyBothWays_data();
    void copyBothWays();
    void everyValueComesBackByteForByte_data();
    void everyValueComesBackByteForByte();
    void valuesAServerCannotHoldRefuseTheCopy_data();
    void valuesAServerCannotHoldRefuseTheCopy();
    void fullTargetRefusedUnlessAppending_data();
    void fullTargetRefusedUnlessAppending();
    void newFileFailingHalfWayLeavesNoFile_data();
    void newFileFailingHalfWayLeavesNoFile();
    void backupAndRestoreOnAServer();
    void failedRestoreLeavesTheServerAsItWas_data();
    void failedRestoreLeavesTheServerAsItWas();
    void backupWindowOnAServer();
};

void TestServerBook::copyBothWays_data()
{
    QTest::addColumn<Rows>("recipients");
    QTest::newRow("awkward cells") << awkwardRecipients();
    QTest::newRow("2,300 recipients, more than one read") << manyRecipients(2300) + awkwardRecipients();
    QTest::newRow("no recipients") << Rows();
}

void TestServerBook::copyBothWays()
{
    WAYBILL_NEED(pgtest::serverMissing(), kNeed);
    QFETCH(Rows, recipients);
    QTemporaryDir dir;
    const QString file = newFileBook(dir, QStringLiteral("data.mdb"));
    insertRows(file, QStringLiteral("outrxx"), kSender);
    insertRows(file, QStringLiteral("inrxx"), recipients);
    const QString url = newServerBook(QStringLiteral("pgtools_copy"));

    db::Connection from, server;
    from.setPath(file);
    from.open();
    server.setPath(url);
    server.open();
    db::BookCopy::Result there = db::BookCopy().copy(from, server, db::BookCopy::Mode::IntoEmpty);
    QCOMPARE(there.copied.recipients, recipients.size());
    QCOMPARE(there.copied.senders, 1);
    QVERIFY(!there.keptTargetSender);
    QCOMPARE(readRows(url, QStringLiteral("outrxx")), kSender);
    QCOMPARE(readRows(url, QStringLiteral("inrxx")), recipients);

    const QString back = dir.filePath(QStringLiteral("back.mdb"));
    db::BookCopy::Result home = db::BookCopy().copyToNewFile(server, back, false);
    QCOMPARE(home.copied.recipients, recipients.size());
    backup::DatabaseFiles::checkDatabase(back); // keyed, both tables, intact
    QCOMPARE(readRows(back, QStringLiteral("outrxx")), kSender);
    QCOMPARE(readRows(back, QStringLiteral("inrxx")), recipients);
    QCOMPARE(fixtures::entries(dir.path()),
             (QStringList{QStringLiteral("back.mdb"), QStringLiteral("data.mdb")}));
}

void TestServerBook::everyValueComesBackByteForByte_data()
{
    QTest::addColumn<db::Cell>("remark");
    QTest::newRow("odd text") << cell(Kind::Text, "O'Brien\\N\t\r\n😀𠀀 'x' --");
    QTest::newRow("empty text") << cell(Kind::Text, "");
    QTest::newRow("NULL") << cell(Kind::Null);
    QTest::newRow("big integer") << cell(Kind::Integer, "9223372036854775807");
    QTest::newRow("negative integer") << cell(Kind::Integer, "-9007199254740993");
    QTest::newRow("REAL 0.1+0.2") << cell(Kind::Real, QByteArray::number(0.1 + 0.2, 'g', QLocale::FloatingPointShortest));
    QTest::newRow("REAL 1e-300") << cell(Kind::Real, "1e-300");
    QTest::newRow("REAL 2^53+2") << cell(Kind::Real, QByteArray::number(9007199254740994.0, 'g', QLocale::FloatingPointShortest));
}

// File, server, file: each cell's bytes as they were (a number as its exact digits, the server's
// columns being text).
void TestServerBook::everyValueComesBackByteForByte()
{
    WAYBILL_NEED(pgtest::serverMissing(), kNeed);
    QFETCH(db::Cell, remark);
    QTemporaryDir dir;
    const QString file = typelessBook(dir, remark);
    const auto before = readCells(file, QStringLiteral("inrxx"));
    QCOMPARE(before.at(1).at(6), remark);
    if (remark.kind == Kind::Real)
        QCOMPARE(before.at(1).at(6).bytes.toDouble(), remark.bytes.toDouble());
    const QString url = newServerBook(QStringLiteral("pgtools_values"));
    {
        db::Connection from, server;
        from.setPath(file);
        from.open();
        server.setPath(url);
        server.open();
        QCOMPARE(db::BookCopy().copy(from, server, db::BookCopy::Mode::IntoEmpty).copied.recipients, 3);
        const QString back = dir.filePath(QStringLiteral("back.mdb"));
        QCOMPARE(db::BookCopy().copyToNewFile(server, back, false).copied.recipients, 3);
        for (const QString &place : {url, back}) {
            const auto after = readCells(place, QStringLiteral("inrxx"));
            QCOMPARE(after.size(), before.size());
            for (int r = 0; r < before.size(); ++r)
                for (int c = 0; c < before.at(r).size(); ++c)
                    QCOMPARE(after.at(r).at(c), asText(before.at(r).at(c)));
        }
        QCOMPARE(readCells(back, QStringLiteral("outrxx")), readCells(file, QStringLiteral("outrxx")));
    }
}

void TestServerBook::valuesAServerCannotHoldRefuseTheCopy_data()
{
    QTest::addColumn<db::Cell>("remark");
    QTest::addColumn<QString>("why");
    QTest::newRow("NUL in text") << cell(Kind::Text, QByteArray("ab\0cd", 5)) << "空字符（NUL）";
    QTest::newRow("GB18030") << cell(Kind::Text, "\xb1\xb1\xbe\xa9\xca\xd0") << "不是 UTF-8";
    QTest::newRow("invalid UTF-8 tail") << cell(Kind::Text, "abc\xe4\xb8") << "不是 UTF-8";
    QTest::newRow("BLOB 41 00 42 00") << cell(Kind::Blob, QByteArray("A\0B\0", 4)) << "BLOB";
    QTest::newRow("BLOB 00 FF 10") << cell(Kind::Blob, QByteArray("\0\xff\x10", 3)) << "BLOB";
    QTest::newRow("BLOB of valid text") << cell(Kind::Blob, "北京") << "BLOB";
}

// Refused before anything is written, naming the row and field; a copy into a file keeps them.
void TestServerBook::valuesAServerCannotHoldRefuseTheCopy()
{
    WAYBILL_NEED(pgtest::serverMissing(), kNeed);
    QFETCH(db::Cell, remark);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString file = typelessBook(dir, remark);
    const QString url = newServerBook(QStringLiteral("pgtools_refused"));
    db::Connection from, server;
    from.setPath(file);
    from.open();
    server.setPath(url);
    server.open();
    try {
        db::BookCopy().copy(from, server, db::BookCopy::Mode::IntoEmpty);
        QFAIL("copied");
    } catch (const db::ValuesNotHeldError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("收件人第 2 条（乙）的“备注”")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(why), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("没有复制任何数据")), qPrintable(e.message()));
        QCOMPARE(e.message().count(QStringLiteral("收件人第")), 1);
    }
    QCOMPARE(db::BookCopy::count(server).recipients, 0);
    QCOMPARE(db::BookCopy::count(server).senders, 0);

    const QString copy = dir.filePath(QStringLiteral("copy.mdb"));
    db::BookCopy().copyToNewFile(from, copy, false);
    const auto before = readCells(file, QStringLiteral("inrxx"));
    const auto after = readCells(copy, QStringLiteral("inrxx"));
    QCOMPARE(after.size(), before.size());
    QCOMPARE(after.at(1).at(6), remark);
    for (int r = 0; r < before.size(); ++r)
        for (int c = 0; c < before.at(r).size(); ++c)
            QCOMPARE(after.at(r).at(c), asText(before.at(r).at(c)));
}

void TestServerBook::fullTargetRefusedUnlessAppending_data()
{
    QTest::addColumn<bool>("serverTarget");
    QTest::newRow("file into a server") << true;
    QTest::newRow("server into a file") << false;
}

void TestServerBook::fullTargetRefusedUnlessAppending()
{
    WAYBILL_NEED(pgtest::serverMissing(), kNeed);
    QFETCH(bool, serverTarget);
    QTemporaryDir dir;
    const QString file = newFileBook(dir, QStringLiteral("data.mdb"));
    const QString url = newServerBook(QStringLiteral("pgtools_append"));
    const QString source = serverTarget ? file : url;
    const QString target = serverTarget ? url : file;
    const Rows targetSender{
        {QStringLiteral("目标商行"), kNull, QString(), QString(), QString(), QString(), QString()}};
    const Rows targetRecipients = awkwardRecipients().mid(0, 2);
    insertRows(target, QStringLiteral("outrxx"), targetSender);
    insertRows(target, QStringLiteral("inrxx"), targetRecipients);
    insertRows(source, QStringLiteral("outrxx"), kSender);
    insertRows(source, QStringLiteral("inrxx"), manyRecipients(250));

    db::Connection from, into;
    from.setPath(source);
    from.open();
    into.setPath(target);
    into.open();
    try {
        db::BookCopy().copy(from, into, db::BookCopy::Mode::IntoEmpty);
        QFAIL("a target holding recipients was written");
    } catch (const db::TargetNotEmptyError &e) {
        QCOMPARE(e.recipients(), 2);
        QVERIFY2(e.message().contains(QStringLiteral("已有 2 位收件人")), qPrintable(e.message()));
    }
    QCOMPARE(readRows(target, QStringLiteral("outrxx")), targetSender);
    QCOMPARE(readRows(target, QStringLiteral("inrxx")), targetRecipients);

    const db::BookCopy::Result added = db::BookCopy().copy(from, into, db::BookCopy::Mode::Append);
    QCOMPARE(added.copied.recipients, 250);
    QCOMPARE(added.copied.senders, 0);
    QVERIFY(added.keptTargetSender);
    QCOMPARE(readRows(target, QStringLiteral("outrxx")), targetSender);
    QCOMPARE(readRows(target, QStringLiteral("inrxx")), targetRecipients + manyRecipients(250));
}

void TestServerBook::newFileFailingHalfWayLeavesNoFile_data()
{
    QTest::addColumn<bool>("serverLost");
    QTest::newRow("stopped after the first rows") << false;
    QTest::newRow("server connection lost between reads") << true;
}

void TestServerBook::newFileFailingHalfWayLeavesNoFile()
{
    WAYBILL_NEED(pgtest::serverMissing(), kNeed);
    QFETCH(bool, serverLost);
    const QString url = newServerBook(QStringLiteral("pgtools_halfway"));
    insertRows(url, QStringLiteral("outrxx"), kSender);
    insertRows(url, QStringLiteral("inrxx"), manyRecipients(4500)); // more than one read
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("moved.mdb"));
    db::Connection server;
    server.setPath(url);
    server.open();

    db::BookCopy copy;
    int calls = 0;
    copy.setProgress([&](qint64) {
        if (++calls == 2 && serverLost)
            pgtest::execute(url,
                            QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                                           "datname = current_database() AND pid <> pg_backend_pid()"));
        return serverLost || calls < 2;
    });
    try {
        copy.copyToNewFile(server, path, false);
        QFAIL("the copy claimed success");
    } catch (const db::DbError &e) {
        QCOMPARE(dynamic_cast<const db::CopyStoppedError *>(&e) != nullptr, !serverLost);
        QVERIFY2(!e.message().contains(QStringLiteral("waybill-tmp")), qPrintable(e.message()));
    }
    QVERIFY(calls >= 2);
    QCOMPARE(fixtures::entries(dir.path()), QStringList());
}

void TestServerBook::backupAndRestoreOnAServer()
{
    WAYBILL_NEED(pgtest::serverMissing(), kNeed);
    const QString url = newServerBook(QStringLiteral("pgtools_backup"));
    const Rows recipients = awkwardRecipients() + manyRecipients(1200);
    insertRows(url, QStringLiteral("outrxx"), kSender);
    insertRows(url, QStringLiteral("inrxx"), recipients);

    QTemporaryDir dir;
    backup::DatabaseFiles files(dir.path());
    files.setServer(url);
    const QString bak = dir.filePath(QStringLiteral("book.bak"));
    fixtures::writeBytes(bak, "an older backup");
    files.backup(dir.filePath(QStringLiteral("book")));
    backup::DatabaseFiles::checkDatabase(bak); // a normal keyed data.mdb
    QCOMPARE(readRows(bak, QStringLiteral("outrxx")), kSender);
    QCOMPARE(readRows(bak, QStringLiteral("inrxx")), recipients);
    QCOMPARE(fixtures::entries(dir.path()), QStringList{QStringLiteral("book.bak")});

    QCOMPARE(pgtest::execute(url, QStringLiteral("DELETE FROM inrxx; DELETE FROM outrxx")), QString());
    insertRows(url, QStringLiteral("inrxx"), awkwardRecipients().mid(0, 1));

    db::Connection listener;
    listener.setPath(url);
    listener.open();
    listener.followChanges();
    QSignalSpy heard(&listener, &db::Connection::changesAnnounced);

    backup::RestoreCopy copy = files.prepareRestore(bak);
    QCOMPARE(copy.server, db::shownServer(url));
    QCOMPARE(copy.currentRecipients, 1);
    QCOMPARE(copy.currentSenders, 0);
    QCOMPARE(copy.recipients, recipients.size());
    QCOMPARE(copy.senders, 1);
    bool closed = false;
    files.replace(copy, [&] { closed = true; });
    QVERIFY(!closed); // the book stays open for every desk
    QCOMPARE(readRows(url, QStringLiteral("outrxx")), kSender);
    QCOMPARE(readRows(url, QStringLiteral("inrxx")), recipients);
    QTRY_VERIFY(heard.size() >= 2);
    QStringList tables;
    for (const QList<QVariant> &change : heard) {
        QCOMPARE(change.at(1).value<char>(), '*');
        tables << change.at(0).toString();
    }
    QVERIFY(tables.contains(QStringLiteral("inrxx")) && tables.contains(QStringLiteral("outrxx")));
}

void TestServerBook::failedRestoreLeavesTheServerAsItWas_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("damaged file") << QStringLiteral("damaged");
    QTest::newRow("not a book") << QStringLiteral("text");
    QTest::newRow("server refuses a row while loading") << QStringLiteral("refused");
}

void TestServerBook::failedRestoreLeavesTheServerAsItWas()
{
    WAYBILL_NEED(pgtest::serverMissing(), kNeed);
    QFETCH(QString, kind);
    const QString url = newServerBook(QStringLiteral("pgtools_badrestore"));
    insertRows(url, QStringLiteral("outrxx"), kSender);
    insertRows(url, QStringLiteral("inrxx"), manyRecipients(300));
    QTemporaryDir dir;
    const QString file = newFileBook(dir, QStringLiteral("other.bak"));
    insertRows(file, QStringLiteral("inrxx"), manyRecipients(700) + awkwardRecipients());
    if (kind == QLatin1String("damaged")) {
        QByteArray bytes = fixtures::bytes(file);
        bytes.replace(bytes.size() / 2, 4096, QByteArray(4096, '\x5a'));
        fixtures::writeBytes(file, bytes);
    } else if (kind == QLatin1String("text")) {
        fixtures::writeBytes(file, "单位名称,收件人姓名\n");
    } else {
        // The last row the file holds is refused, after every other row went in.
        QCOMPARE(pgtest::execute(
                     url, QStringLiteral(
                              "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                              "IF NEW.\"收件人姓名\" = 'a\\b\\\\c' THEN RAISE EXCEPTION 'refused'; END IF; "
                              "RETURN NEW; END $$; CREATE TRIGGER refuse BEFORE INSERT ON inrxx "
                              "FOR EACH ROW EXECUTE FUNCTION refuse()")),
                 QString());
    }
    const Rows senders = readRows(url, QStringLiteral("outrxx"));
    const Rows recipients = readRows(url, QStringLiteral("inrxx"));

    backup::DatabaseFiles files(dir.path());
    files.setServer(url);
    try {
        files.restore(file);
        QFAIL("the restore claimed success");
    } catch (const backup::CopyError &e) {
        QVERIFY(!e.message().isEmpty());
        QVERIFY2(!e.message().contains(QStringLiteral("waybill-tmp")), qPrintable(e.message()));
    }
    QCOMPARE(readRows(url, QStringLiteral("outrxx")), senders);
    QCOMPARE(readRows(url, QStringLiteral("inrxx")), recipients);
}

void TestServerBook::backupWindowOnAServer()
{
    WAYBILL_NEED(pgtest::serverMissing(), kNeed);
    const QString url = newServerBook(QStringLiteral("pgtools_window"));
    insertRows(url, QStringLiteral("outrxx"), kSender);
    insertRows(url, QStringLiteral("inrxx"), manyRecipients(12));
    db::setServerUrl(url);
    auto back = qScopeGuard([] { db::setServerUrl(QString()); });
    testsupport::MessageLog log;
    QTemporaryDir dir;
    Form form;
    form.answer = dir.filePath(QStringLiteral("server"));
    form.backUp();
    QCOMPARE(log.messages, QStringList{QStringLiteral("数据备份成功！")});
    QCOMPARE(readRows(dir.filePath(QStringLiteral("server.bak")), QStringLiteral("inrxx")),
             manyRecipients(12));

    log.clear();
    form.answer = dir.filePath(QStringLiteral("gone/server"));
    form.backUp();
    QCOMPARE(log.messages.size(), 1);
    const QStringList lines = log.messages.first().split(u'\n');
    QCOMPARE(lines.first(), QStringLiteral("数据备份失败，请重试！"));
    QVERIFY2(lines.size() > 1 &&
                 lines.at(1).contains(QDir::toNativeSeparators(dir.filePath(QStringLiteral("gone")))),
             qPrintable(log.messages.first()));

    insertRows(url, QStringLiteral("inrxx"), manyRecipients(3));
    log.clear();
    form.answer = dir.filePath(QStringLiteral("server.bak"));
    form.restore();
    QCOMPARE(form.questions.size(), 1);
    const QString question = form.questions.first();
    for (const QString &words :
         {db::shownServer(url), QStringLiteral("将被替换：服务器上的 15 位收件人和 1 条寄件人信息"),
          QStringLiteral("将载入：备份中的 12 位收件人和 1 条寄件人信息")})
        QVERIFY2(question.contains(words), qPrintable(question));
    QCOMPARE(log.messages, QStringList{QStringLiteral("数据恢复成功！\n软件现在关闭，请重新启动软件。")});
    QCOMPARE(form.quits, 1);
    QCOMPARE(readRows(url, QStringLiteral("inrxx")), manyRecipients(12));
}

WAYBILL_TEST_MAIN(TestServerBook, QApplication)
#include "test_serverbook.moc"
