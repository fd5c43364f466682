#include "data/Database.h"
#include "data/DatabaseFiles.h"
#include "fixtures.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using backup::CopyError;
using backup::DatabaseFiles;

class TestDatabaseFiles : public QObject
{
    Q_OBJECT
private slots:
    void backupAppendsBak_data();
    void backupAppendsBak();
    void backupReplacesAnExistingBackup();
    void backupWhileAnotherConnectionReads();
    void failedBackupKeepsThePreviousBackup();
    void interruptedRestoreKeepsTheOldFile();
    void restoreReachesConnectionsThatHaveTheBookOpen();
    void restoreAsksWithBothBooks();
};

void TestDatabaseFiles::backupAppendsBak_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "abc"
                                  << "abc.bak";
    QTest::newRow(".bak") << "abc.bak"
                          << "abc.bak.bak";
    QTest::newRow(".mdb") << "abc.mdb"
                          << "abc.mdb.bak";
}

void TestDatabaseFiles::backupAppendsBak()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QTemporaryDir program, target;
    fixtures::makeDatabase(program.filePath("data.mdb"), "源");
    DatabaseFiles files(program.path());

    files.backup(target.filePath(chosen));

    QCOMPARE(fixtures::entries(target.path()), QStringList{written});
    QCOMPARE(fixtures::bytes(target.filePath(written)), fixtures::bytes(program.filePath("data.mdb")));
}

void TestDatabaseFiles::backupReplacesAnExistingBackup()
{
    QTemporaryDir program, target;
    fixtures::makeDatabase(program.filePath("data.mdb"), "新");
    fixtures::makeDatabase(target.filePath("abc.bak"), "旧", 10);

    DatabaseFiles(program.path()).backup(target.filePath("abc"));

    QCOMPARE(fixtures::rows(target.filePath("abc.bak"), "inrxx"),
             fixtures::rows(program.filePath("data.mdb"), "inrxx"));
    QCOMPARE(fixtures::entries(target.path()), QStringList{"abc.bak"});
}

void TestDatabaseFiles::backupWhileAnotherConnectionReads()
{
    QTemporaryDir program, target;
    const QString source = program.filePath("data.mdb");
    fixtures::makeDatabase(source, "源", 500);
    db::Connection other;
    other.setPath(source);
    other.open();
    other.exec("UPDATE inrxx SET 备注 = '已改' WHERE rowid = 1");
    db::Statement reading(other, "SELECT * FROM inrxx");
    QVERIFY(reading.step()); // still stepping: the connection holds its read lock
    const auto expected = fixtures::rows(source, "inrxx");

    DatabaseFiles(program.path()).backup(target.filePath("abc"));

    const QString copy = target.filePath("abc.bak");
    DatabaseFiles::checkDatabase(copy);
    QCOMPARE(fixtures::rows(copy, "inrxx"), expected);
    QCOMPARE(fixtures::rows(copy, "inrxx").first().last(), QString("已改"));
    int read = 1;
    while (reading.step())
        ++read;
    QCOMPARE(read, 500);
    reading.reset();
    // The backup let go of its lock: a writer gets through.
    other.exec("DELETE FROM inrxx");
    QCOMPARE(other.changes(), 500);
}

void TestDatabaseFiles::failedBackupKeepsThePreviousBackup()
{
    QTemporaryDir program, target;
    fixtures::makeDatabase(program.filePath("data.mdb"), "新", 1000);
    fixtures::makeDatabase(target.filePath("abc.bak"), "旧");
    const QByteArray previous = fixtures::bytes(target.filePath("abc.bak"));
    DatabaseFiles files(program.path());
    qint64 failedAt = -1;
    files.setWriteHook([&failedAt](qint64 offset, qint64) {
        if (offset == 0)
            return true;
        failedAt = offset;
        return false;
    });

    QVERIFY_THROWS_EXCEPTION(CopyError, files.backup(target.filePath("abc")));

    QVERIFY(failedAt > 0);
    QCOMPARE(fixtures::bytes(target.filePath("abc.bak")), previous);
    QCOMPARE(fixtures::entries(target.path()), QStringList{"abc.bak"});
}

void TestDatabaseFiles::interruptedRestoreKeepsTheOldFile()
{
    QTemporaryDir program, elsewhere;
    fixtures::makeDatabase(program.filePath("data.mdb"), "旧");
    fixtures::makeDatabase(elsewhere.filePath("big.bak"), "新", 1000);
    const QByteArray previous = fixtures::bytes(program.filePath("data.mdb"));
    DatabaseFiles files(program.path());
    qint64 failedAt = -1;
    files.setWriteHook([&failedAt](qint64 offset, qint64) {
        if (offset == 0)
            return true;
        failedAt = offset;
        return false;
    });
    bool replaced = false;

    QVERIFY_THROWS_EXCEPTION(CopyError,
                             files.restore(elsewhere.filePath("big.bak"), [&replaced] { replaced = true; }));

    QVERIFY(failedAt > 0);
    QVERIFY(!replaced);
    QCOMPARE(fixtures::bytes(program.filePath("data.mdb")), previous);
    QCOMPARE(fixtures::entries(program.path()), QStringList{"data.mdb"});
}

// Another copy of the program keeps its connection and its list open across the restore: it reads
// the restored book at its next read and adds into it.
void TestDatabaseFiles::restoreReachesConnectionsThatHaveTheBookOpen()
{
    QTemporaryDir program, elsewhere;
    const QString book = program.filePath("data.mdb");
    fixtures::makeDatabase(book, "旧", 3);
    fixtures::makeDatabase(elsewhere.filePath("new.bak"), "新", 5);
    const auto restored = fixtures::rows(elsewhere.filePath("new.bak"), "inrxx");
    db::Connection other;
    other.setPath(book);
    db::Dataset list;
    list.setConnection(&other);
    list.setSql("select * from inrxx");
    list.open();
    QCOMPARE(list.recordCount(), 3);

    DatabaseFiles(program.path()).restore(elsewhere.filePath("new.bak"));

    QCOMPARE(fixtures::rows(book, "inrxx"), restored);
    list.refresh();
    QCOMPARE(list.recordCount(), 5);
    QCOMPARE(list.value(0, 0), QString("新公司0"));
    list.append();
    list.setFieldText("收件人姓名", "恢复后新增");
    list.post();
    const auto after = fixtures::rows(book, "inrxx");
    QCOMPARE(after.size(), 6);
    QCOMPARE(after.last().at(1), QString("恢复后新增"));
    QCOMPARE(fixtures::entries(program.path()), QStringList{"data.mdb"});
}

void TestDatabaseFiles::restoreAsksWithBothBooks()
{
    QTemporaryDir program, elsewhere;
    fixtures::makeDatabase(program.filePath("data.mdb"), "旧", 3);
    fixtures::makeDatabase(elsewhere.filePath("new.bak"), "新", 7);
    const QByteArray before = fixtures::bytes(program.filePath("data.mdb"));
    DatabaseFiles files(program.path());
    {
        backup::RestoreCopy copy = files.prepareRestore(elsewhere.filePath("new.bak"));
        QCOMPARE(copy.source, elsewhere.filePath("new.bak"));
        QCOMPARE(copy.recipients, 7);
        QCOMPARE(copy.currentRecipients, 3);
        QCOMPARE(copy.sourceModified, QFileInfo(elsewhere.filePath("new.bak")).lastModified());
        QCOMPARE(fixtures::entries(program.path()).size(), 2); // the checked copy waits beside it
    }
    // Not replaced: the book and its folder are as they were.
    QCOMPARE(fixtures::bytes(program.filePath("data.mdb")), before);
    QCOMPARE(fixtures::entries(program.path()), QStringList{"data.mdb"});

    fixtures::writeBytes(program.filePath("data.mdb"), "不是数据库");
    QCOMPARE(files.prepareRestore(elsewhere.filePath("new.bak")).currentRecipients, -1);
}

QTEST_GUILESS_MAIN(TestDatabaseFiles)
#include "test_databasefiles.moc"
