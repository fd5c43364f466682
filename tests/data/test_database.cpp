#include "data/Database.h"
#include "testsupport.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cmath>

using testsupport::DatabaseFolder;

// What only the file has. The table operations themselves run on both backends in test_book.

class TestDatabase : public QObject
{
    Q_OBJECT
private slots:
    void openFailsClearly_data();
    void openFailsClearly();
    void missingFileIsNeverCreated();
    void rowsWrittenByOtherProgramsCanBeChanged_data();
    void rowsWrittenByOtherProgramsCanBeChanged();
    void extraKeyColumnIsAFieldInTableOrder();
    void closingTheConnectionClosesItsDatasets();
};

void TestDatabase::openFailsClearly_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text file") << QByteArray("just some text, not a database at all\n").repeated(200)
                               << QString::fromLatin1(db::kDatabasePassword)
                               << "file is encrypted or is not a database";
    QTest::newRow("empty file") << QByteArray() << QString::fromLatin1(db::kDatabasePassword) << "outrxx";
    QTest::newRow("wrong password") << QByteArray("<make>") << QStringLiteral("000000000000")
                                    << "file is encrypted or is not a database";
}

void TestDatabase::openFailsClearly()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    DatabaseFolder folder;
    if (content != "<make>") {
        QFile f(folder.databasePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    db::Connection c;
    c.setPath(folder.databasePath());
    c.setPassword(password);
    try {
        c.open();
        QFAIL("open succeeded");
    } catch (const db::DbError &e) {
        QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
        QVERIFY(!e.message().contains(QLatin1String(db::kDatabasePassword)));
    }
    QVERIFY(!c.isOpen());
}

void TestDatabase::missingFileIsNeverCreated()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.mdb"));
    db::Connection c;
    c.setPath(path);
    QVERIFY_THROWS_EXCEPTION(db::DbError, c.open());
    QVERIFY(!QFile::exists(path));
    db::Dataset ds;
    ds.setConnection(&c);
    ds.setSql(QStringLiteral("select * from inrxx"));
    QVERIFY_THROWS_EXCEPTION(db::DbError, ds.open());
    QVERIFY(!ds.isActive());
}

namespace {

// A value as another program stores it, bound through the C API with its own storage class.
struct Stored
{
    int type;
    QByteArray bytes; // TEXT and BLOB
    double real = 0;
    qint64 integer = 0;
};

void bindStored(sqlite3_stmt *st, int index, const Stored &v)
{
    switch (v.type) {
    case SQLITE_TEXT:
        sqlite3_bind_text(st, index, v.bytes.constData(), int(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    case SQLITE_BLOB:
        sqlite3_bind_blob(st, index, v.bytes.constData(), int(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    case SQLITE_FLOAT:
        sqlite3_bind_double(st, index, v.real);
        break;
    case SQLITE_INTEGER:
        sqlite3_bind_int64(st, index, v.integer);
        break;
    default:
        sqlite3_bind_null(st, index);
    }
}

// The 备注 cell of the row named name, read through the C API: its storage class and bytes.
Stored storedRemark(const QString &path, const QString &name)
{
    db::Connection c;
    c.setPath(path);
    c.open();
    db::Statement st(c, QStringLiteral("SELECT 备注 FROM inrxx WHERE 收件人姓名=?"));
    st.bind(1, name);
    if (!st.step())
        return {-1, {}};
    sqlite3_stmt *h = st.handle();
    Stored v{sqlite3_column_type(h, 0), {}};
    if (v.type == SQLITE_FLOAT)
        v.real = sqlite3_column_double(h, 0);
    else if (v.type == SQLITE_INTEGER)
        v.integer = sqlite3_column_int64(h, 0);
    else if (v.type != SQLITE_NULL)
        v.bytes =
            QByteArray(static_cast<const char *>(sqlite3_column_blob(h, 0)), sqlite3_column_bytes(h, 0));
    return v;
}

} // namespace

Q_DECLARE_METATYPE(Stored)

void TestDatabase::rowsWrittenByOtherProgramsCanBeChanged_data()
{
    QTest::addColumn<Stored>("remark");
    QTest::newRow("GB18030 bytes") << Stored{SQLITE_TEXT,
                                             QByteArray("\xb1\xb1\xbe\xa9\xca\xd0\xba\xa3\xb5\xed")};
    QTest::newRow("invalid UTF-8 tail") << Stored{SQLITE_TEXT, QByteArray("abc\xe4\xb8")};
    QTest::newRow("BLOB") << Stored{SQLITE_BLOB, QByteArray("\x00\x01\xff\xfe blob", 9)};
    QTest::newRow("BLOB of valid text") << Stored{SQLITE_BLOB, QByteArray("北京")};
    QTest::newRow("REAL 0.1+0.2") << Stored{SQLITE_FLOAT, {}, 0.1 + 0.2};
    QTest::newRow("REAL 1e-300") << Stored{SQLITE_FLOAT, {}, 1e-300};
    QTest::newRow("REAL 2^53+2") << Stored{SQLITE_FLOAT, {}, 9007199254740994.0};
    QTest::newRow("big integer") << Stored{SQLITE_INTEGER, {}, 0, 9223372036854775807LL};
    QTest::newRow("negative integer") << Stored{SQLITE_INTEGER, {}, 0, -9007199254740993LL};
    QTest::newRow("NULL") << Stored{SQLITE_NULL, {}};
}

// Rows another program wrote into columns without a type keep their values: a modify writes only
// the column changed, and both modify and delete find the row as it was read.
void TestDatabase::rowsWrittenByOtherProgramsCanBeChanged()
{
    QFETCH(Stored, remark);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.mdb"));
    db::createDatabase(path);
    {
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const auto closeRaw = qScopeGuard([raw] { sqlite3_close_v2(raw); });
        const QByteArray setup = QByteArray("PRAGMA key='") + db::kDatabasePassword +
                                 "'; DROP TABLE inrxx; CREATE TABLE inrxx (单位名称, 收件人姓名, 收件地址, "
                                 "邮政编码, 联系电话, 手机号码, 备注);";
        QCOMPARE(sqlite3_exec(raw, setup.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(raw, "INSERT INTO inrxx VALUES ('单位', ?, '地址', 100080, 0.5, ?, ?)",
                                    -1, &st, nullptr),
                 SQLITE_OK);
        for (const char *name : {"甲", "乙", "丙"}) {
            sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
            bindStored(st, 2, Stored{SQLITE_INTEGER, {}, 0, 13800000000LL});
            bindStored(st, 3, remark);
            QCOMPARE(sqlite3_step(st), SQLITE_DONE);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    const Stored before = storedRemark(path, QStringLiteral("乙"));
    QCOMPARE(before.type, remark.type);

    db::Connection c;
    c.setPath(path);
    db::Dataset ds;
    ds.setConnection(&c);
    ds.setSql(QStringLiteral("select * from inrxx"));
    ds.open();
    ds.setCurrentRow(1);
    ds.edit();
    ds.setFieldText(QStringLiteral("收件地址"), QStringLiteral("新地址"));
    ds.post(); // throws RowChangedError when the row cannot be found as read
    QCOMPARE(ds.fieldText(QStringLiteral("收件地址")), QStringLiteral("新地址"));
    const Stored after = storedRemark(path, QStringLiteral("乙"));
    QCOMPARE(after.type, before.type);
    QCOMPARE(after.bytes, before.bytes);
    QCOMPARE(after.integer, before.integer);
    QVERIFY(after.real == before.real || (std::isnan(after.real) && std::isnan(before.real)));

    // Modified again on the row as it was read back after the first write, then deleted.
    ds.edit();
    ds.setFieldText(QStringLiteral("联系电话"), QStringLiteral("010-1"));
    ds.post();
    ds.setCurrentRow(2);
    ds.deleteCurrent();
    ds.setCurrentRow(0);
    ds.deleteCurrent();
    QCOMPARE(ds.recordCount(), 1);
    QCOMPARE(storedRemark(path, QStringLiteral("甲")).type, -1);
    QCOMPARE(storedRemark(path, QStringLiteral("丙")).type, -1);
    QCOMPARE(storedRemark(path, QStringLiteral("乙")).bytes, before.bytes);
}

void TestDatabase::extraKeyColumnIsAFieldInTableOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.mdb"));
    db::createDatabase(path);
    db::Connection c;
    c.setPath(path);
    c.open();
    c.exec(QStringLiteral("DROP TABLE inrxx"));
    c.exec(QStringLiteral(
        "CREATE TABLE inrxx (编号 INTEGER PRIMARY KEY, 单位名称, 收件人姓名, 收件地址, 邮政编码, "
        "联系电话, 手机号码, 备注)"));
    c.exec(QStringLiteral("INSERT INTO inrxx VALUES (7, 'a', '甲', 'addr', '1', '2', '3', '4')"));
    db::Dataset ds;
    ds.setConnection(&c);
    ds.setSql(QStringLiteral("select * from inrxx"));
    ds.open();
    QCOMPARE(ds.fieldNames().first(), QStringLiteral("编号"));
    QCOMPARE(ds.fieldCount(), 8);
    QCOMPARE(ds.fieldText(QStringLiteral("编号")), QStringLiteral("7"));
    ds.edit();
    ds.setFieldText(QStringLiteral("收件人姓名"), QStringLiteral("乙"));
    ds.post();
    ds.close();
    ds.open();
    QCOMPARE(ds.fieldText(QStringLiteral("收件人姓名")), QStringLiteral("乙"));
}

void TestDatabase::closingTheConnectionClosesItsDatasets()
{
    DatabaseFolder folder;
    db::Connection c;
    db::Dataset sender, recipients;
    db::runOpenSequence(c, sender, recipients, false);
    QVERIFY(c.isOpen() && sender.isActive() && recipients.isActive());
    QCOMPARE(c.path(), QDir::currentPath() + QStringLiteral("/data.mdb"));
    c.close();
    QVERIFY(!sender.isActive() && !recipients.isActive());
    QVERIFY_THROWS_EXCEPTION(db::DbError, recipients.edit());
    db::runOpenSequence(c, sender, recipients, true);
    QVERIFY(recipients.isActive());
}

QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
