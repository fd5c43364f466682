// Files made to break the readers (tests/sheets/hostile, listed in cases.tsv with the refusal
// each must get): `waybillctl import` runs on each with its data segment capped at 300 MB and
// its processor time at 60 s, must refuse the file in Chinese with the listed words, exit 1, and
// leave the book as it was, byte for byte, with nothing beside it.

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

const QString kCases = QStringLiteral("/hostile/cases.tsv");
constexpr rlim_t kDataLimit = 300ull * 1024 * 1024;
constexpr rlim_t kCpuSeconds = 60;

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestHostileFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refused_data();
    void refused();

private:
    QString m_testData;
    QString m_ctl;
    QTemporaryDir m_book;
    QByteArray m_bookBytes;
};

void TestHostileFiles::initTestCase()
{
    m_testData = qEnvironmentVariable("WAYBILL_SHEETDATA");
    m_ctl = qEnvironmentVariable("WAYBILLCTL");
    QVERIFY2(!m_ctl.isEmpty() && !m_testData.isEmpty(), "run it through ctest");
    QProcess init;
    init.start(m_ctl, {QStringLiteral("init"), m_book.path()});
    QVERIFY(init.waitForFinished(60000));
    QCOMPARE(init.exitCode(), 0);
    m_bookBytes = fileBytes(m_book.filePath(QStringLiteral("data.mdb")));
    QVERIFY(!m_bookBytes.isEmpty());
}

void TestHostileFiles::refused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("refusal");
    QFile cases(m_testData + kCases);
    QVERIFY2(cases.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(cases.fileName()));
    int listed = 0;
    while (!cases.atEnd()) {
        const QString line = QString::fromUtf8(cases.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        QVERIFY2(fields.size() >= 2, qPrintable(QStringLiteral("cases.tsv: ") + line));
        QTest::newRow(qPrintable(fields.at(0))) << fields.at(0) << fields.at(1);
        ++listed;
    }
    QVERIFY2(listed > 0, "cases.tsv lists no file");
}

void TestHostileFiles::refused()
{
    QFETCH(QString, file);
    QFETCH(QString, refusal);
    const QString path = m_testData + QStringLiteral("/hostile/") + file;
    QVERIFY2(QFile::exists(path), qPrintable(path));

    QTemporaryDir work;
    const QString book = work.filePath(QStringLiteral("data.mdb"));
    QVERIFY(QFile::copy(m_book.filePath(QStringLiteral("data.mdb")), book));

    QProcess import;
    import.setChildProcessModifier([] {
        const rlimit data{kDataLimit, kDataLimit};
    const rlimit cpu{kCpuSeconds, kCpuSeconds};
    setrlimit(RLIMIT_DATA, &data);
    setrlimit(RLIMIT_CPU, &cpu);
});
import.start(m_ctl, {QStringLiteral("import"), path, QStringLiteral("--db"), book});
QVERIFY(import.waitForFinished(300000));
const QString out = QString::fromUtf8(import.readAllStandardOutput());
const QString err = QString::fromUtf8(import.readAllStandardError());
const QString said = QStringLiteral("stdout: %1\nstderr: %2").arg(out, err);

QVERIFY2(import.exitStatus() == QProcess::NormalExit,
         qPrintable(QStringLiteral("killed by signal %1 (%2)\n%3")
                        .arg(import.exitCode())
                        .arg(import.exitCode() == SIGXCPU
                                 ? QStringLiteral("over %1 s of processor time").arg(kCpuSeconds)
                                 : QStringLiteral("a crash"),
                             said)));
QVERIFY2(import.exitCode() == 1, qPrintable(said));
QVERIFY2(err.contains(refusal), qPrintable(said));
// Chinese for the clerk: no exception's name, no sentence of English words.
QVERIFY2(!err.contains(QLatin1String("std::")) && !err.contains(QLatin1String("alloc")), qPrintable(said));
static const QRegularExpression english(QStringLiteral("[A-Za-z]{3,}( [A-Za-z]{2,}){3}"));
QVERIFY2(!err.contains(english), qPrintable(said));

QVERIFY2(fileBytes(book) == m_bookBytes, "the book changed");
QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("data.mdb")});
}

WAYBILL_TEST_MAIN(TestHostileFiles, QCoreApplication)

#include "test_hostilefiles.moc"
