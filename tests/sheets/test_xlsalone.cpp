// The workbook writer is a general piece: it links with Qt Core alone, below the data layer.
#include "sheets/XlsWriter.h"

#include <QBuffer>
#include <QTest>

class TestXlsAlone : public QObject
{
    Q_OBJECT
private slots:
    void writesIntoAnyDevice();
};

void TestXlsAlone::writesIntoAnyDevice()
{
    XlsWriter book;
    book.addSheet(QStringLiteral("Sheet1"));
    book.appendRow(QStringList{QStringLiteral("收件人姓名"), QStringLiteral("邮政编码")});
    book.appendRow(QStringList{QStringLiteral("张三"), QStringLiteral("010080")});
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(book.write(&buffer));
    // A compound document: its signature, and at least the padded workbook stream.
    QVERIFY(buffer.data().startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")));
    QVERIFY(buffer.data().size() >= 4096 + 512);
}

QTEST_GUILESS_MAIN(TestXlsAlone)
#include "test_xlsalone.moc"
