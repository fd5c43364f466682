#include "../printing/printfixture.h"

#include "printing/Fonts.h"
#include "printing/WaybillReport.h"
#include "resources/FormBoxes.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtTest>

using namespace formboxes;
using printing::PositionSet;

namespace {

QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString describe(const Rect &r)
{
    return QStringLiteral("%1,%2 %3x%4 mm").arg(r.left).arg(r.top).arg(r.width).arg(r.height);
}

// The box of the form each field of the waybill layout is printed into, in field order.
const std::string_view kFieldBoxes[printing::kFieldCount] = {
    "senderName",       "senderTelephone",  "senderMobile",     "senderCompany",      "senderAddress",
    "senderSignature",  "senderPostcode",   "recipientName",    "recipientTelephone", "recipientMobile",
    "recipientCompany", "recipientAddress", "recipientPostcode"};

// The widest values a clerk usually writes, in table order: a five-character name, an
// eight-character company, a telephone number with its area code, a full mobile number. Longer
// values (printfixture's long and longest) are set smaller, wrapped or cut to their box.
const QStringList kSender = {QStringLiteral("华东电子有限公司"),
                             QStringLiteral("欧阳东方红"),
                             QStringLiteral("浙江省杭州市西湖区文三路90号东部软件园科技大厦A座1201室"),
                             QStringLiteral("310012"),
                             QStringLiteral("0571-88886666"),
                             QStringLiteral("13912345678"),
                             QStringLiteral("欧阳东方红")};
const QStringList kRecipient = {
    QStringLiteral("北方重型机械有限公司"),
    QStringLiteral("司马相如意"),
    QStringLiteral("黑龙江省哈尔滨市南岗区西大直街92号哈尔滨工业大学科学园2A栋8楼"),
    QStringLiteral("150001"),
    QStringLiteral("0451-86412345"),
    QStringLiteral("18645678901"),
    QString()};

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fieldsFallInsideTheirBoxes_data();
    void fieldsFallInsideTheirBoxes();
    void picturesAreBuiltIn_data();
    void picturesAreBuiltIn();
    void blankFormIsBaselineJpeg();

private:
    // The page the print makes for each position set: of the widest usual values, of long values
    // (set smaller or wrapped) and of the longest (cut).
    printing::Page m_pages[2][3];
    double m_batchPictureTop = 0;
};

void TestPictures::initTestCase()
{
    fonts::installSubstitutions();
    const QStringList senders[3] = {kSender, printfixture::longSender(false), printfixture::longSender(true)};
    const QStringList recipients[3] = {kRecipient, printfixture::longRecipient(false),
                                       printfixture::longRecipient(true)};
    for (int values = 0; values < 3; ++values) {
        printfixture::Book book({senders[values]}, {recipients[values]});
        for (PositionSet set : {PositionSet::Single, PositionSet::Batch}) {
            printing::WaybillReport report(set);
            report.setSenderDataset(&book.senders);
            report.setRecipientDataset(&book.recipients);
            const printing::PageList pages = report.generate();
            QCOMPARE(int(pages.pages.size()), 1);
            m_pages[int(set)][values] = pages.pages.front();
            QCOMPARE(m_pages[int(set)][values].itemCount(), printing::kFieldCount);
        }
    }
    m_batchPictureTop = printing::builtInPictureRectMm(PositionSet::Batch).top();
}

// Each field as the print places it, against the form in three places: under the single window's
// page, under the batch window's page, and in the batch window's layout view, whose picture lies
// lower on the band.
void TestPictures::fieldsFallInsideTheirBoxes_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("set");
    QTest::addColumn<bool>("view");
    QTest::addColumn<int>("values");
    const char *valueNames[3] = {"", " long", " longest"};
    for (int values = 0; values < 3; ++values) {
        for (int i = 0; i < printing::kFieldCount; ++i) {
            const char *name = printing::waybillFields()[size_t(i)].name;
            QTest::addRow("%s single%s", name, valueNames[values])
                << i << int(PositionSet::Single) << false << values;
            QTest::addRow("%s batch%s", name, valueNames[values])
                << i << int(PositionSet::Batch) << false << values;
            QTest::addRow("%s batch view%s", name, valueNames[values])
                << i << int(PositionSet::Batch) << true << values;
        }
    }
}

void TestPictures::fieldsFallInsideTheirBoxes()
{
    QFETCH(int, field);
    QFETCH(int, set);
    QFETCH(bool, view);
    QFETCH(int, values);
    // With every value present, the page holds one item per field, in field order.
    const printing::PageItem &item = m_pages[set][values].item(field);
    const Rect printed{item.left, item.top - (view ? m_batchPictureTop : 0.0), item.width, item.height};

    const Box *box = findBox(kFieldBoxes[field]);
    QVERIFY2(box, qPrintable(text(kFieldBoxes[field])));
    QVERIFY2(box->rect.contains(printed),
             qPrintable(describe(printed) + QStringLiteral(" outside ") + describe(box->rect)));
    for (const Label &l : labels) {
        QVERIFY2(!l.rect.intersects(printed),
                 qPrintable(describe(printed) + QStringLiteral(" covers the label ") + text(l.text)));
    }
}

void TestPictures::picturesAreBuiltIn_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("blank form") << ":/blankform.jpg" << QSize(1800, 997);
    QTest::newRow("app") << ":/icons/app.png" << QSize(64, 64);
    for (const char *name : {"main_recipients", "main_sender", "main_backup", "main_print_single",
                             "main_print_batch", "main_help", "main_exit", "export", "import"})
        QTest::newRow(name) << QStringLiteral(":/icons/%1.png").arg(QLatin1String(name)) << QSize(22, 22);
    for (const char *name : {"save", "add", "modify", "delete", "search", "ok", "find", "printer16"})
        QTest::newRow(name) << QStringLiteral(":/icons/%1.png").arg(QLatin1String(name)) << QSize(16, 16);
    for (const char *name : {"preview_zoom_fit", "preview_zoom_width", "preview_zoom_100", "preview_setup",
                             "preview_print", "preview_close", "floppy", "folder_open"})
        QTest::newRow(name) << QStringLiteral(":/icons/%1.png").arg(QLatin1String(name)) << QSize(32, 32);
    QTest::newRow("preview_first") << ":/icons/preview_first.png" << QSize(20, 32);
    QTest::newRow("preview_last") << ":/icons/preview_last.png" << QSize(20, 32);
    QTest::newRow("preview_prev") << ":/icons/preview_prev.png" << QSize(32, 20);
    QTest::newRow("preview_next") << ":/icons/preview_next.png" << QSize(32, 20);
}

void TestPictures::picturesAreBuiltIn()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QVERIFY(QFile::exists(path));
    const QImage image(path);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), size);
    if (path.endsWith(QLatin1String(".png"))) {
        QVERIFY(image.hasAlphaChannel());
        // Some pixel is see-through, so the button's panel colour shows around the picture.
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        bool transparent = false;
        for (int y = 0; y < argb.height() && !transparent; ++y) {
            for (int x = 0; x < argb.width() && !transparent; ++x)
                transparent = qAlpha(argb.pixel(x, y)) == 0;
        }
        QVERIFY(transparent);
    }
}

// Walks the JPEG's marker segments to its start-of-frame: FFC0 is baseline, FFC2 progressive.
void TestPictures::blankFormIsBaselineJpeg()
{
    QFile file(QStringLiteral(":/blankform.jpg"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    auto byte = [&data](qsizetype i) { return i < data.size() ? quint8(data.at(i)) : 0; };
    QCOMPARE(byte(0), 0xFF);
    QCOMPARE(byte(1), 0xD8);
    qsizetype pos = 2;
    int marker = 0;
    while (pos + 4 <= data.size()) {
        QCOMPARE(byte(pos), 0xFF);
        marker = byte(pos + 1);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            break;
        pos += 2 + (byte(pos + 2) << 8 | byte(pos + 3));
    }
    QCOMPARE(marker, 0xC0);
    QCOMPARE(byte(pos + 4), 8);                         // bits per sample
    QCOMPARE(byte(pos + 5) << 8 | byte(pos + 6), 997);  // lines
    QCOMPARE(byte(pos + 7) << 8 | byte(pos + 8), 1800); // samples per line
    QCOMPARE(byte(pos + 9), 3);                         // colour components
}

QTEST_MAIN(TestPictures)
#include "test_formpictures.moc"
