// Which writer a file name asks for: waybillctl export takes the format from the name alone.
#include "sheets/WorkbookFormat.h"

#include <QTest>

using sheets::WorkbookFormat;

Q_DECLARE_METATYPE(std::optional<WorkbookFormat>)

class TestWorkbookFormat : public QObject
{
    Q_OBJECT
private slots:
    void byExtension_data();
    void byExtension();
};

void TestWorkbookFormat::byExtension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<std::optional<WorkbookFormat>>("format");
    const std::optional<WorkbookFormat> none;
    QTest::newRow(".xls") << "/home/a/客户.xls" << std::optional(WorkbookFormat::Xls);
    QTest::newRow(".XLS") << "客户.XLS" << std::optional(WorkbookFormat::Xls);
    QTest::newRow(".xlsx") << "客户.xlsx" << std::optional(WorkbookFormat::Xlsx);
    QTest::newRow(".XlSx") << "客户.XlSx" << std::optional(WorkbookFormat::Xlsx);
    QTest::newRow("the last extension counts") << "客户.xls.xlsx" << std::optional(WorkbookFormat::Xlsx);
    QTest::newRow(".csv") << "客户.csv" << none;
    QTest::newRow(".xls behind another") << "客户.xls.bak" << none;
    QTest::newRow("no extension") << "xls" << none;
    QTest::newRow(".ods is read, not written") << "客户.ods" << none;
}

void TestWorkbookFormat::byExtension()
{
    QFETCH(QString, path);
    QFETCH(std::optional<WorkbookFormat>, format);
    QCOMPARE(sheets::workbookFormatOf(path), format);
}

QTEST_GUILESS_MAIN(TestWorkbookFormat)
#include "test_workbookformat.moc"
