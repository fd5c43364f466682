#include "addressbook/RecipientExport.h"
#include "addressbook/RecipientSearch.h"
#include "data/Database.h"
#include "data/FailureText.h"
#include "sheets/SpreadsheetFile.h"
#include "sheets/XlsWriter.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <csignal>

using testsupport::DatabaseFolder;
using Rows = QVector<QStringList>;

namespace {

// A workbook as python3-xlrd (.xls) or python3-openpyxl (.xlsx) reads it back, each row as wide
// as its sheet.
struct Book
{
    QStringList names;
    QVector<Rows> sheets;
    int nonText = 0;       // cells that hold no text
    int emptyTexts = 0;    // text cells holding an empty text
    int notTextFormat = 0; // .xlsx: cells and columns not formatted as text
    QString problems;      // the reader's complaints; empty for a clean file
};

// Apache POI (Debian's libapache-poi-java), the strictest reader of .xls, compiled once by the JDK. Debian's poi-ooxml-schemas lacks what POI needs to open .xlsx files, so the second
// reader of an .xlsx is xlrd (1.2 still reads them), the first openpyxl.
const char *const kPoiJars[] = {"poi.jar", "commons-collections4.jar", "commons-math3.jar",
                                "commons-codec.jar"};

// Empty when POI and a JDK (java and javac) are there.
QString poiMissing()
{
    QStringList jars;
    for (const char *jar : kPoiJars)
        jars << QStringLiteral("/usr/share/java/") + QLatin1String(jar);
    const QStringList missing = {
        testsupport::missingPrograms({QStringLiteral("java"), QStringLiteral("javac")}),
        testsupport::missingFiles(jars)};
    return missing.filter(QRegularExpression(QStringLiteral("."))).join(QLatin1String("; "));
}

bool isZip(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(2) == "PK";
}

// The first reader (xlrd for .xls, openpyxl for .xlsx) or the second (POI for .xls, xlrd for .xlsx).
Book readBook(const QString &path, bool second = false)
{
    const QString testData = QString::fromLocal8Bit(qgetenv("WAYBILL_TESTDATA"));
    QProcess python;
    if (second && isZip(path)) {
        python.start(QStringLiteral("/usr/bin/python3"),
                     {testData + QStringLiteral("/dump_xls.py"), QStringLiteral("--xlrd"), path});
    } else if (second) {
        // Compiled once for the whole run: the source launcher compiled it again for every file.
        static QTemporaryDir classes;
        static QString compiled;
        QStringList classPath;
        for (const char *jar : kPoiJars)
            classPath << QStringLiteral("/usr/share/java/") + QLatin1String(jar);
        if (compiled.isNull()) {
            QProcess javac;
            javac.setProcessChannelMode(QProcess::MergedChannels);
            javac.start(QStringLiteral("javac"), {QStringLiteral("-cp"), classPath.join(QLatin1Char(':')),
                                                  QStringLiteral("-d"), classes.path(),
                                                  testData + QStringLiteral("/PoiDump.java")});
            javac.waitForFinished(300000);
            compiled = javac.exitStatus() == QProcess::NormalExit && javac.exitCode() == 0
                           ? QStringLiteral("")
                           : QStringLiteral("javac PoiDump.java: ") + QString::fromUtf8(javac.readAll());
        }
        if (!compiled.isEmpty()) {
            Book failed;
            failed.problems = compiled;
            return failed;
        }
        python.start(QStringLiteral("java"), {QStringLiteral("-Xmx1g"), QStringLiteral("-cp"),
                                              (QStringList{classes.path()} + classPath).join(QLatin1Char(':')),
                                              QStringLiteral("PoiDump"), path});
    } else {
        python.start(QStringLiteral("/usr/bin/python3"), {testData + QStringLiteral("/dump_xls.py"), path});
    }
    python.waitForFinished(300000);
    Book book;
    book.problems = QString::fromUtf8(python.readAllStandardError());
    if (python.exitCode() != 0)
        book.problems += QStringLiteral("\nexit code %1").arg(python.exitCode());
    const QJsonArray sheets =
        QJsonDocument::fromJson(python.readAllStandardOutput()).object()[u"sheets"].toArray();
    for (const QJsonValue &sheet : sheets) {
        book.names << sheet[u"name"].toString();
        book.nonText += sheet[u"nonText"].toInt();
        book.emptyTexts += sheet[u"emptyTexts"].toInt();
        book.notTextFormat += sheet[u"notTextFormat"].toInt();
        Rows rows;
        for (const QJsonValue &row : sheet[u"rows"].toArray()) {
            QStringList cells;
            for (const QJsonValue &cell : row.toArray())
                cells << cell.toString();
            rows << cells;
        }
        book.sheets << rows;
    }
    return book;
}

// The same file read by the second reader (POI for .xls, xlrd for .xlsx) holds the same sheets.
void readsAlikeBySecondReader(const QString &path, const Book &book)
{
    const Book second = readBook(path, true);
    QVERIFY2(second.problems.isEmpty(), qPrintable(second.problems));
    QCOMPARE(second.names, book.names);
    QCOMPARE(second.sheets, book.sheets);
    QCOMPARE(second.nonText, 0);
    QCOMPARE(second.emptyTexts, 0);
}

QStringList person(int i)
{
    return {QStringLiteral("单位%1").arg(i % 7),
            QStringLiteral("收件人%1").arg(i),
            QStringLiteral("地址%1号").arg(i),
            QStringLiteral("0%1").arg(i % 100000, 5, 10, QLatin1Char('0')),
            QStringLiteral("010-%1").arg(i),
            QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')),
            i % 3 ? QString() : QStringLiteral("周末不收")};
}

void execAll(const QString &databasePath, const QStringList &statements)
{
    db::Connection c;
    c.setPath(databasePath);
    c.open();
    for (const QString &sql : statements)
        c.exec(sql);
}

QStringList filesIn(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A workbook as our own import reads it: each sheet's rows padded to the given width, since the
// reader ends a row at its last non-empty cell. Row numbers that skip or repeat are reported.
struct OwnReading : sheets::RowSink
{
    int width = 0;
    std::vector<sheets::SheetInfo> sheetInfos;
    QVector<Rows> sheets;
    QString problems;
    void workbook(const std::vector<sheets::SheetInfo> &all) override { sheetInfos = all; }
    bool beginSheet(int) override
    {
        sheets << Rows();
        return true;
    }
    bool row(const sheets::Row &row) override
    {
        Rows &rows = sheets.last();
        if (row.number != rows.size())
            problems += QStringLiteral("row %1 after %2 rows\n").arg(row.number).arg(rows.size());
        if (!row.uncalculated.isEmpty())
            problems += QStringLiteral("row %1 has uncalculated cells\n").arg(row.number);
        QStringList cells = row.cells;
        while (cells.size() < width)
            cells << QString();
        rows << cells;
        return true;
    }
    bool progress(qint64, qint64) override { return true; }
};

} // namespace

class TestRecipientExport : public QObject
{
    Q_OBJECT

private slots:
    // Every export is read back by other programs' readers.
    void initTestCase()
    {
        WAYBILL_NEED(testsupport::missingPythonModules({QStringLiteral("xlrd"), QStringLiteral("openpyxl")}),
                     QStringLiteral("reading the exports back with python3-xlrd and python3-openpyxl"));
    }
    void exportsEveryCell_data();
    void exportsEveryCell();
    void continuesOnFurtherSheets();
    void xlsxHoldsEveryRowOnOneSheet();
    void failureLeavesNothing_data();
    void failureLeavesNothing();
    void diskFullKeepsExistingFile_data();
    void diskFullKeepsExistingFile();
    void waybillctl_data();
    void waybillctl();
};

void TestRecipientExport::exportsEveryCell_data()
{
    QTest::addColumn<bool>("xlsx");
    QTest::addColumn<QStringList>("setup"); // statements run on the new database first
    QTest::addColumn<Rows>("rows");         // recipients inserted
    QTest::addColumn<QString>("searchColumn");
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<Rows>("expected");

    const QStringList columns = db::recipientColumns();
    const Rows people{person(1), person(2), person(3), person(12)};

    for (const bool xlsx : {false, true}) {
        const QString format = xlsx ? QStringLiteral("xlsx: ") : QStringLiteral("xls: ");
        QTest::newRow(qPrintable(format + QStringLiteral("empty book")))
            << xlsx << QStringList() << Rows() << QString() << QString() << columns << Rows();
        QTest::newRow(qPrintable(format + QStringLiteral("whole book")))
            << xlsx << QStringList() << people << QString() << QString() << columns << people;
        QTest::newRow(qPrintable(format + QStringLiteral("search result")))
            << xlsx << QStringList() << people << QStringLiteral("收件人姓名") << QStringLiteral("人1")
            << columns << Rows{person(1), person(12)};

        // A key column in front and a further column behind; the row inserted with only two values
        // has NULLs, which read as empty texts.
        QStringList wide{QStringLiteral("编号")};
        wide << columns << QStringLiteral("客户代码");
        QStringList sparse{QStringLiteral("1"), QStringLiteral("只有单位")};
        sparse << QStringList(6) << QStringLiteral("007");
        const QStringList keyed = QStringList{QStringLiteral("5")} << person(5) << QStringLiteral("C-1");
        QTest::newRow(qPrintable(format + QStringLiteral("extra columns in table order")))
            << xlsx
            << QStringList{QStringLiteral("DROP TABLE inrxx"),
                           QStringLiteral(
                               "CREATE TABLE inrxx (编号 INTEGER PRIMARY KEY, %1 TEXT, 客户代码 TEXT)")
                               .arg(columns.join(QStringLiteral(" TEXT, "))),
                           QStringLiteral(
                               "INSERT INTO inrxx (单位名称, 客户代码) VALUES ('只有单位', '007')")}
            << Rows{keyed} << QString() << QString() << wide << Rows{sparse, keyed};

        // Digit-only and number-like texts stay texts with their zeros; Chinese, emoji and texts far
        // longer than one record (compressed and 16-bit, split across CONTINUE records) come back whole.
        const Rows texts{
            {QStringLiteral("00123"), QStringLiteral("0"), QStringLiteral("1.50"), QStringLiteral("=1+1"),
             QStringLiteral("010-88886666"), QStringLiteral("013900001111"), QStringLiteral("1E5")},
            {QStringLiteral("北京市海淀区"), QStringLiteral("张三😀"), QStringLiteral("𠀀𠀁 emoji 📦✉"),
             QStringLiteral("é ü ß"), QString(), QStringLiteral(" "), QStringLiteral("a\nb\tc")},
            {QString(9000, QChar(u'长')), QString(20000, QLatin1Char('x')),
             QString(XlsWriter::kMaxTextLength, QChar(u'满')), QString(5000, QChar(u'é')),
             QStringLiteral("尾"), QString(4111, QChar(u'中')), QString(8221, QLatin1Char('y'))},
            // Texts that look like the file format's escapes for characters.
            {QStringLiteral("_x0041_"), QStringLiteral("a_x005F_b"), QStringLiteral("_x12_"),
             QStringLiteral("__x0041__"), QStringLiteral("_xABCD"), QStringLiteral("x_x00e9_x_x00E9_"),
             QStringLiteral("_X0041_")},
            QStringList(7), // a row of empty fields between others
            QStringList{QStringLiteral("末行")} + QStringList(6),
        };
        QTest::newRow(qPrintable(format + QStringLiteral("texts")))
            << xlsx << QStringList() << texts << QString() << QString() << columns << texts;
    }
}

void TestRecipientExport::exportsEveryCell()
{
    QFETCH(bool, xlsx);
    QFETCH(QStringList, setup);
    QFETCH(Rows, rows);
    QFETCH(QString, searchColumn);
    QFETCH(QString, searchText);
    QFETCH(QStringList, header);
    QFETCH(Rows, expected);

    DatabaseFolder folder;
    execAll(folder.databasePath(), setup);
    folder.insert(QStringLiteral("inrxx"), rows);

    db::Connection connection;
    connection.setPath(folder.databasePath());
    db::Dataset dataset;
    dataset.setConnection(&connection);
    if (searchColumn.isEmpty()) {
        dataset.setSql(QStringLiteral("select * from inrxx"));
    } else {
        const SearchStatement search = containsSearch(searchColumn, searchText);
        dataset.setSql(search.sql, search.params);
    }
    dataset.open();
    dataset.setCurrentRow(dataset.recordCount() / 2); // the export still starts at the first row
    QSignalSpy moves(&dataset, &db::Dataset::currentChanged);

    // The name is taken as it is; the format is the caller's choice.
    const QString path = folder.path() + QStringLiteral("/收件人");
    QCOMPARE(exportDataset(dataset, path, xlsx ? ExportFormat::Xlsx : ExportFormat::Xls), QString());

    // No empty texts: an empty field is an empty cell.
    const Book book = readBook(path);
    QVERIFY2(book.problems.isEmpty(), qPrintable(book.problems));
    if (xlsx) {
        QCOMPARE(book.names, QStringList{QStringLiteral("Sheet1")});
    } else {
        QCOMPARE(book.names,
                 (QStringList{QStringLiteral("Sheet1"), QStringLiteral("Sheet2"), QStringLiteral("Sheet3")}));
        QCOMPARE(book.sheets.value(1), Rows());
        QCOMPARE(book.sheets.value(2), Rows());
    }
    QCOMPARE(book.sheets.value(0), Rows{header} + expected);
    QCOMPARE(book.nonText, 0);
    QCOMPARE(book.emptyTexts, 0);
    QCOMPARE(book.notTextFormat, 0);
    // The walk leaves the dataset on its last row, and a bound grid learns of it.
    QVERIFY(dataset.eof());
    QCOMPARE(dataset.currentRow(), dataset.recordCount() - 1);
    QVERIFY(!moves.isEmpty());
    QCOMPARE(moves.last().first().toInt(), dataset.recordCount() - 1);

    // The second reader: Apache POI for .xls, xlrd for .xlsx.
    if (!xlsx)
        WAYBILL_NEED(poiMissing(), QStringLiteral("reading the export with Apache POI"));
    readsAlikeBySecondReader(path, book);
}

void TestRecipientExport::continuesOnFurtherSheets()
{
    DatabaseFolder folder;
    Rows rows;
    for (int i = 0; i < 70000; ++i)
        rows << person(i);
    folder.insert(QStringLiteral("inrxx"), rows);
    db::Connection connection;
    connection.setPath(folder.databasePath());
    db::Dataset dataset;
    dataset.setConnection(&connection);
    dataset.setSql(QStringLiteral("select * from inrxx"));
    dataset.open();

    int lastDone = 0, lastTotal = 0;
    const QString path = folder.path() + QStringLiteral("/big.xls");
    QCOMPARE(exportDataset(dataset, path,
                           [&](int done, int total) {
                               QVERIFY(done >= lastDone);
                               lastDone = done;
                               lastTotal = total;
                           }),
             QString());
    QCOMPARE(lastDone, 70000);
    QCOMPARE(lastTotal, 70000);

    const Book book = readBook(path);
    QVERIFY2(book.problems.isEmpty(), qPrintable(book.problems));
    QCOMPARE(book.names, (QStringList{QStringLiteral("Sheet1"), QStringLiteral("Sheet2"),
                                      QStringLiteral("Sheet3"), QStringLiteral("Sheet4")}));
    const Rows header{db::recipientColumns()};
    QCOMPARE(book.sheets.value(0), header + rows.mid(0, 65535));
    QCOMPARE(book.sheets.value(1), header + rows.mid(65535));
    QCOMPARE(book.sheets.value(2), Rows());
    QCOMPARE(book.sheets.value(3), Rows());
    QCOMPARE(book.nonText, 0);
    QCOMPARE(book.emptyTexts, 0);
    WAYBILL_NEED(poiMissing(), QStringLiteral("reading the 70000-row export with Apache POI"));
    readsAlikeBySecondReader(path, book);
}

// 100,000 rows through .xlsx, read back by openpyxl, by xlrd and by our own import reader: one
// sheet, no split at 65,536, leading zeros kept, every cell text and formatted as text.
void TestRecipientExport::xlsxHoldsEveryRowOnOneSheet()
{
    DatabaseFolder folder;
    Rows rows;
    for (int i = 0; i < 100000; ++i)
        rows << person(i);
    folder.insert(QStringLiteral("inrxx"), rows);
    db::Connection connection;
    connection.setPath(folder.databasePath());
    db::Dataset dataset;
    dataset.setConnection(&connection);
    dataset.setSql(QStringLiteral("select * from inrxx"));
    dataset.open();

    const QString path = folder.path() + QStringLiteral("/big.xlsx");
    int lastDone = 0;
    QCOMPARE(exportDataset(dataset, path, ExportFormat::Xlsx, [&](int done, int) { lastDone = done; }),
             QString());
    QCOMPARE(lastDone, 100000);

    const Rows expected = Rows{db::recipientColumns()} + rows;
    const Book book = readBook(path);
    QVERIFY2(book.problems.isEmpty(), qPrintable(book.problems));
    QCOMPARE(book.names, QStringList{QStringLiteral("Sheet1")});
    QCOMPARE(book.sheets.value(0).size(), 100001);
    QCOMPARE(book.sheets.value(0), expected);
    QCOMPARE(book.sheets.value(0).at(2).at(3), QStringLiteral("000001")); // 邮政编码 with its zeros
    QCOMPARE(book.nonText, 0);
    QCOMPARE(book.emptyTexts, 0);
    QCOMPARE(book.notTextFormat, 0);
    readsAlikeBySecondReader(path, book);

    OwnReading own;
    own.width = int(db::recipientColumns().size());
    const SpreadsheetRead read = readSpreadsheet(path, own, nullptr, failures::fileText);
    QCOMPARE(read.error, QString());
    QVERIFY2(own.problems.isEmpty(), qPrintable(own.problems));
    QCOMPARE(own.sheetInfos.size(), size_t(1));
    QCOMPARE(own.sheetInfos.front().name, QStringLiteral("Sheet1"));
    QVERIFY(!own.sheetInfos.front().hidden);
    QCOMPARE(own.sheets.size(), 1);
    QCOMPARE(own.sheets.value(0).size(), 100001);
    QCOMPARE(own.sheets.value(0).at(2).at(3), QStringLiteral("000001"));
    QCOMPARE(own.sheets.value(0), expected);
}

void TestRecipientExport::failureLeavesNothing_data()
{
    QTest::addColumn<bool>("xlsx");
    QTest::addColumn<QString>("target");  // inside the folder
    QTest::addColumn<QString>("tooLong"); // a cell no spreadsheet cell can hold, or none

    for (const bool xlsx : {false, true}) {
        const QString format = xlsx ? QStringLiteral("xlsx: ") : QStringLiteral("xls: ");
        QTest::newRow(qPrintable(format + QStringLiteral("missing folder")))
            << xlsx << QStringLiteral("missing/out.xls") << QString();
        QTest::newRow(qPrintable(format + QStringLiteral("folder is a file")))
            << xlsx << QStringLiteral("data.mdb/out.xls") << QString();
        QTest::newRow(qPrintable(format + QStringLiteral("target is a folder")))
            << xlsx << QStringLiteral("sub") << QString();
        QTest::newRow(qPrintable(format + QStringLiteral("the database itself")))
            << xlsx << QStringLiteral("data.mdb") << QString();
        QTest::newRow(qPrintable(format + QStringLiteral("text longer than a cell")))
            << xlsx << QStringLiteral("old.xls") << QString(XlsWriter::kMaxTextLength + 1, QChar(u'长'));
    }
}

void TestRecipientExport::failureLeavesNothing()
{
    QFETCH(bool, xlsx);
    QFETCH(QString, target);
    QFETCH(QString, tooLong);

    DatabaseFolder folder;
    QStringList second = person(2);
    if (!tooLong.isEmpty())
        second.last() = tooLong;
    folder.insert(QStringLiteral("inrxx"), {person(1), second});
    QDir(folder.path()).mkdir(QStringLiteral("sub"));
    QFile old(folder.path() + QStringLiteral("/old.xls"));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("earlier export") > 0);
    old.close();
    const QStringList before = filesIn(folder.path());
    const QByteArray database = readAll(folder.databasePath());

    db::Connection connection;
    connection.setPath(folder.databasePath());
    db::Dataset dataset;
    dataset.setConnection(&connection);
    dataset.setSql(QStringLiteral("select * from inrxx"));
    dataset.open();
    const QString error = exportDataset(dataset, folder.path() + QLatin1Char('/') + target,
                                        xlsx ? ExportFormat::Xlsx : ExportFormat::Xls);
    QVERIFY(!error.isEmpty());
    qInfo() << error;
    // Named by its recipient and field, which the clerk can find, not by a cell of the sheet.
    if (!tooLong.isEmpty())
        QVERIFY2(error.contains(QStringLiteral("收件人“收件人2”的备注有 32768 个字符")), qPrintable(error));

    QCOMPARE(filesIn(folder.path()), before);
    QVERIFY(filesIn(folder.path() + QStringLiteral("/sub")).isEmpty());
    QCOMPARE(readAll(old.fileName()), QByteArray("earlier export"));
    QCOMPARE(readAll(folder.databasePath()), database);
}

// A disk that fills up while the file is written: the write fails half-way, the earlier file of
// that name stays as it was and no temporary file is left.
void TestRecipientExport::diskFullKeepsExistingFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("limit"); // bytes a file may grow to; 0: between rows and sheet
    QTest::addColumn<QString>("reason");
    QTest::newRow("xls") << QStringLiteral("out.xls") << qint64(64 * 1024) << QStringLiteral("文件太大");
    QTest::newRow("xlsx") << QStringLiteral("out.xlsx") << qint64(64 * 1024) << QStringLiteral("文件太大");
    // libxlsxwriter copies the rows into the sheet's XML through a temporary file without
    // checking that write and then reports success: the sheet lacks its end.
    QTest::newRow("xlsx, sheet cut short after its rows")
        << QStringLiteral("out.xlsx") << qint64(0) << QStringLiteral(".xlsx 文件不完整");
}

void TestRecipientExport::diskFullKeepsExistingFile()
{
    QFETCH(QString, name);
    QFETCH(qint64, limit);
    QFETCH(QString, reason);
    DatabaseFolder folder;
    Rows rows;
    for (int i = 0; i < 3000; ++i)
        rows << person(i);
    folder.insert(QStringLiteral("inrxx"), rows);
    if (!limit) {
        // Big enough for the rows' temporary file, too small for the sheet's XML around them.
        const QString probe = folder.path() + QStringLiteral("/probe.xlsx");
        {
            db::Connection connection;
            connection.setPath(folder.databasePath());
            db::Dataset dataset;
            dataset.setConnection(&connection);
            dataset.setSql(QStringLiteral("select * from inrxx"));
            dataset.open();
            QCOMPARE(exportDataset(dataset, probe, ExportFormat::Xlsx), QString());
        }
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, zipfile\n"
                                     "x = zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml')\n"
                                     "rows = x.index(b'</sheetData>') - x.index(b'<sheetData>') - 11\n"
                                     "print((rows + len(x)) // 2)"),
                      probe});
        QVERIFY(python.waitForFinished(60000));
        limit = python.readAllStandardOutput().trimmed().toLongLong();
        QVERIFY(limit > 0);
        QFile::remove(probe);
    }
    const QString target = folder.path() + QLatin1Char('/') + name;
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("earlier export") > 0);
    old.close();

    QProcess ctl;
    ctl.setWorkingDirectory(folder.path());
    ctl.setChildProcessModifier([limit] {
        // Writes past the limit fail with EFBIG, as on a full disk, instead of killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize{rlim_t(limit), rlim_t(limit)};
        setrlimit(RLIMIT_FSIZE, &fileSize);
    });
    ctl.start(QString::fromLocal8Bit(qgetenv("WAYBILLCTL")), {QStringLiteral("export"), target});
    QVERIFY(ctl.waitForFinished(60000));
    QCOMPARE(ctl.exitCode(), 1);
    const QString error = QString::fromUtf8(ctl.readAllStandardError());
    QVERIFY2(error.contains(reason), qPrintable(error));
    // libxlsxwriter's own reasons are English sentences; it is named by its error number.
    QVERIFY2(!error.contains(QLatin1String("xlsx file")) &&
                 !error.contains(QLatin1String("error"), Qt::CaseInsensitive),
             qPrintable(error));
    QCOMPARE(readAll(target), QByteArray("earlier export"));
    QCOMPARE(filesIn(folder.path()), (QStringList{QStringLiteral("data.mdb"), name}));
}

void TestRecipientExport::waybillctl_data()
{
    QTest::addColumn<QStringList>("args"); // after "export"; DIR stands for the database's folder
    QTest::addColumn<bool>("inDatabaseFolder");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("written"); // the file the command writes, or none

    QTest::newRow("current folder") << QStringList{QStringLiteral("out.xls")} << true << 0
                                    << QStringLiteral("out.xls");
    QTest::newRow("xlsx by its extension")
        << QStringList{QStringLiteral("收件人.XLSX")} << true << 0 << QStringLiteral("收件人.XLSX");
    QTest::newRow("no extension") << QStringList{QStringLiteral("收件人")} << true << 2 << QString();
    QTest::newRow("other extension") << QStringList{QStringLiteral("收件人.csv")} << true << 2 << QString();
    QTest::newRow("--db") << QStringList{QStringLiteral("out.xls"), QStringLiteral("--db"),
                                         QStringLiteral("DIR/data.mdb")}
                          << false << 0 << QStringLiteral("out.xls");
    QTest::newRow("no database") << QStringList{QStringLiteral("out.xls")} << false << 1 << QString();
    QTest::newRow("not a database") << QStringList{QStringLiteral("out.xls"), QStringLiteral("--db"),
                                                   QStringLiteral("DIR/notes.txt")}
                                    << false << 1 << QString();
    QTest::newRow("unwritable output")
        << QStringList{QStringLiteral("missing/out.xls")} << true << 1 << QString();
    QTest::newRow("over the database") << QStringList{QStringLiteral("data.mdb")} << true << 2 << QString();
    QTest::newRow("no file") << QStringList() << true << 2 << QString();
    QTest::newRow("two files") << QStringList{QStringLiteral("a.xls"), QStringLiteral("b.xls")} << true << 2
                               << QString();
    QTest::newRow("unknown option") << QStringList{QStringLiteral("a.xls"), QStringLiteral("--all")} << true
                                    << 2 << QString();
    QTest::newRow("--db without path")
        << QStringList{QStringLiteral("a.xls"), QStringLiteral("--db")} << true << 2 << QString();
}

void TestRecipientExport::waybillctl()
{
    QFETCH(QStringList, args);
    QFETCH(bool, inDatabaseFolder);
    QFETCH(int, exitCode);
    QFETCH(QString, written);

    DatabaseFolder folder;
    const Rows rows{person(1), person(2)};
    folder.insert(QStringLiteral("inrxx"), rows);
    QFile notes(folder.path() + QStringLiteral("/notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("not a database") > 0);
    notes.close();
    QTemporaryDir elsewhere;
    const QString workDir = inDatabaseFolder ? folder.path() : elsewhere.path();
    const QStringList before = filesIn(workDir);
    const QByteArray database = readAll(folder.databasePath());

    args.replaceInStrings(QStringLiteral("DIR"), folder.path());
    QProcess ctl;
    ctl.setWorkingDirectory(workDir);
    ctl.start(QString::fromLocal8Bit(qgetenv("WAYBILLCTL")), QStringList{QStringLiteral("export")} + args);
    QVERIFY(ctl.waitForFinished(60000));
    const QString stderrText = QString::fromUtf8(ctl.readAllStandardError());
    QCOMPARE(ctl.exitCode(), exitCode);
    QCOMPARE(readAll(folder.databasePath()), database);
    if (written.isEmpty()) {
        QVERIFY(stderrText.contains(QStringLiteral("waybillctl: ")));
        if (QByteArray(QTest::currentDataTag()).contains("extension"))
            QVERIFY2(stderrText.contains(QStringLiteral(".xlsx")), qPrintable(stderrText));
        QCOMPARE(filesIn(workDir), before);
        return;
    }
    QStringList after = before;
    after << written;
    after.sort();
    QCOMPARE(filesIn(workDir), after); // the file and nothing else
    const Book book = readBook(workDir + QLatin1Char('/') + written);
    QVERIFY2(book.problems.isEmpty(), qPrintable(book.problems));
    QCOMPARE(book.names.size(), written.endsWith(QLatin1String(".XLSX")) ? 1 : 3);
    QCOMPARE(book.sheets.value(0), Rows{db::recipientColumns()} + rows);
}

WAYBILL_TEST_MAIN(TestRecipientExport, QCoreApplication)
#include "test_recipientexport.moc"
