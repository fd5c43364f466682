// Layout files: a round trip, files that cannot be used, the built-in layouts printing where the
// design always printed, and a user's layout moving text on the PDF (read back with pdftotext).

#include "printfixture.h"

#include "printing/Fonts.h"
#include "printing/LayoutEdit.h"
#include "printing/LayoutFile.h"
#include "printing/WaybillReport.h"

#include <QImage>
#include <QLocale>
#include <QPdfWriter>
#include <QtTest>

using namespace printing;
using printfixture::Book;

namespace {

struct Box
{
    QString text;
    double left, top, right, bottom; // mm
};

// The words of page 1 with their left, top and right edges in millimetres.
std::vector<Box> pdfBoxes(const QString &pdf)
{
    const QString html =
        printfixture::run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-l"),
                                                        QStringLiteral("1"), pdf, QStringLiteral("-")});
    static const QRegularExpression re(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    std::vector<Box> boxes;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        boxes.push_back({m.captured(5), m.captured(1).toDouble() * 25.4 / 72,
                         m.captured(2).toDouble() * 25.4 / 72, m.captured(3).toDouble() * 25.4 / 72,
                         m.captured(4).toDouble() * 25.4 / 72});
    }
    return boxes;
}

const Box *find(const std::vector<Box> &boxes, const QString &text)
{
    for (const Box &b : boxes)
        if (b.text == text)
            return &b;
    return nullptr;
}

int fieldOf(const FormLayout &layout, const QString &source)
{
    for (size_t i = 0; i < layout.fields.size(); ++i)
        if (layout.fields[i].sourceName() == source)
            return int(i);
    return -1;
}

} // namespace

class TestLayouts : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path(name);
    }

    // One waybill of the fixture's first recipient printed with a layout.
    std::vector<Box> print(const FormLayout &layout, const QString &name)
    {
        Book book(1);
        WaybillReport report(layout);
        printfixture::feed(report, book, false);
        report.setDate(QDate(2026, 12, 12));
        const PageList pages = report.generate();
        {
            QPdfWriter writer(path(name));
            if (!WaybillReport::render(pages, writer))
                return {};
        }
        return pdfBoxes(path(name));
    }

    // A layout of the user's for another form, read from its file: boxes of other shapes, the
    // postcodes in squares, a fixed text and the date.
    FormLayout userLayout()
    {
        FormLayout mine = builtInLayout(PositionSet::Single);
        auto field = [&](const char *source) -> LayoutField & {
            return mine.fields[size_t(fieldOf(mine, QString::fromUtf8(source)))];
        };
        field("收件人单位名称").setRectMm(QRectF(129.12, 38.5, 30.0, 7.4)); // narrower and taller
        field("收件人姓名").setRectMm(QRectF(129.12, 33.0, 22.0, 3.0));     // lower than a line at 10 pt
        for (const char *source : {"收件人邮政编码", "寄件人邮政编码"}) {
            LayoutField &postcode = field(source);
            postcode.kind = FieldKind::Boxed;
            postcode.pitch = Length::fromMm(4.4);
            postcode.setRectMm(QRectF(postcode.left.mm() - 0.5, 63.8, 26.4, 6.4));
        }
        LayoutField text;
        text.source = FieldSource::Text;
        text.text = QStringLiteral("易碎物品小心轻放请勿倒置");
        text.setRectMm(QRectF(20, 112, 25, 6));
        LayoutField date = text;
        date.source = FieldSource::Date;
        date.text = QStringLiteral("yyyy年M月d日");
        date.setRectMm(QRectF(150, 112, 18, 4));
        mine.fields.push_back(text);
        mine.fields.push_back(date);
        const QString file = path(QStringLiteral("mine.json"));
        if (!layoutfile::save(mine, file).isEmpty())
            return {};
        return layoutfile::load(file).layout;
    }

    FormLayout layoutNamed(const QString &name)
    {
        return name == QLatin1String("user") ? userLayout() : layoutfile::find(name).layout;
    }

    // One waybill of long or longest values, as printed into a PDF, and each field's value.
    struct Printed
    {
        FormLayout layout;
        QStringList values;
        std::vector<Box> words;
    };
    std::map<QString, Printed> m_printed;

    const Printed &printLong(const QString &name, bool longest)
    {
        const QString key = name + (longest ? QStringLiteral("-longest") : QStringLiteral("-long"));
        auto it = m_printed.find(key);
        if (it != m_printed.end())
            return it->second;
        Printed p;
        p.layout = layoutNamed(name);
        const QStringList sender = printfixture::longSender(longest);
        const QStringList recipient = printfixture::longRecipient(longest);
        for (const LayoutField &f : p.layout.fields) {
            if (f.source == FieldSource::Text) {
                p.values << f.text;
            } else if (f.source == FieldSource::Date) {
                p.values << QLocale(QLocale::Chinese, QLocale::China).toString(QDate(2026, 12, 12), f.text);
            } else {
                const ColumnSource &c = columnSource(f.column);
                const QString column = QString::fromUtf8(c.column);
                p.values << (c.record == Record::Sender
                                 ? sender.value(db::senderColumns().indexOf(column))
                                 : recipient.value(db::recipientColumns().indexOf(column)));
            }
        }
        Book book({sender}, {recipient});
        WaybillReport report(p.layout);
        printfixture::feed(report, book, false);
        report.setDate(QDate(2026, 12, 12));
        const PageList pages = report.generate();
        {
            QPdfWriter writer(path(key + QStringLiteral(".pdf")));
            WaybillReport::render(pages, writer);
        }
        p.words = pdfBoxes(path(key + QStringLiteral(".pdf")));
        return m_printed.emplace(key, std::move(p)).first->second;
    }

private slots:
    void initTestCase()
    {
        fonts::installSubstitutions();
        QVERIFY(m_dir.isValid());
        QImage picture(460, 252, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QVERIFY(picture.save(path(QStringLiteral("form.png"))));
    }

    void roundTrip()
    {
        FormLayout layout = builtInLayout(PositionSet::Single);
        layout.paperWidth = Length::fromMm(241.3);
        layout.paperLength = Length::fromMm(139.7);
        layout.picture = path(QStringLiteral("form.png"));
        LayoutField text;
        text.source = FieldSource::Text;
        text.text = QStringLiteral("易碎 请轻放");
        text.setRectMm(QRectF(10.25, 110, 40, 6));
        text.face = QStringLiteral("DejaVu Sans");
        text.points = 12.5;
        text.bold = true;
        LayoutField date = text;
        date.source = FieldSource::Date;
        date.text = QStringLiteral("yyyy年M月d日");
        date.bold = false;
        LayoutField boxed;
        boxed.column = columnSourceIndex(QStringLiteral("收件人邮政编码"));
        boxed.kind = FieldKind::Boxed;
        boxed.pitch = Length::fromMm(6.35);
        boxed.setRectMm(QRectF(150, 70, 38.1, 6));
        // The smallest field the editor makes is one the file keeps.
        LayoutField smallest = text;
        smallest.setRectMm(QRectF(0, 0, kMinFieldMm, kMinFieldMm));
        layout.fields.insert(layout.fields.end(), {text, date, boxed, smallest});

        const QString file = path(QStringLiteral("trip.json"));
        QCOMPARE(layoutfile::save(layout, file), QString());
        const layoutfile::Loaded loaded = layoutfile::load(file);
        QVERIFY2(loaded.ok(), qPrintable(loaded.error));
        QVERIFY(loaded.layout.sameContent(layout));
        QCOMPARE(loaded.layout.name, QStringLiteral("trip"));
        QVERIFY(!loaded.layout.builtIn);
        QCOMPARE(layoutfile::toJson(loaded.layout, file), layoutfile::toJson(layout, file));

        // The keys the documentation promises, and the picture named beside the file.
        const QJsonObject root = QJsonDocument::fromJson(layoutfile::toJson(layout, file)).object();
        QCOMPARE(root.value(QLatin1String("format")).toInt(), 1);
        QCOMPARE(root.value(QLatin1String("paper")).toObject().value(QLatin1String("length")).toDouble(),
                 139.7);
        QCOMPARE(root.value(QLatin1String("picture")).toString(), QStringLiteral("form.png"));
        const QJsonObject first = root.value(QLatin1String("fields")).toArray().at(0).toObject();
        QCOMPARE(first.value(QLatin1String("source")).toString(), QStringLiteral("寄件人姓名"));
        QCOMPARE(first.value(QLatin1String("left")).toDouble(), 35.98);
        QCOMPARE(first.value(QLatin1String("kind")).toString(), QStringLiteral("fitted"));

        // A built-in saved under another name becomes the user's own, its picture copied beside it.
        FormLayout copy = builtInLayout(PositionSet::Batch);
        QCOMPARE(layoutfile::save(copy, path(QStringLiteral("sub/mine.json"))), QString());
        QVERIFY(!copy.builtIn);
        QVERIFY(QFileInfo(copy.picture).isFile());
        QCOMPARE(QFileInfo(copy.picture).absolutePath(),
                 QFileInfo(path(QStringLiteral("sub"))).absoluteFilePath());
        QVERIFY(layoutfile::load(path(QStringLiteral("sub/mine.json"))).ok());

        // What could not be read back is not written.
        layout.fields.back().width = Length::fromMm(0.994);
        const QString error = layoutfile::save(layout, path(QStringLiteral("tiny.json")));
        QVERIFY2(error.contains(QStringLiteral("太小")), qPrintable(error));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("tiny.json"))));
    }

    // A picture replaced by one of another kind leaves no copy of the old one behind, unless
    // another layout still names it.
    void pictureCopiesLeaveNothingBehind()
    {
        const QString folder = path(QStringLiteral("pictures"));
        QVERIFY(QDir().mkpath(folder));
        QImage scan(46, 25, QImage::Format_RGB32);
        scan.fill(Qt::white);
        const QString jpeg = path(QStringLiteral("scan.jpg")), png = path(QStringLiteral("scan.png"));
        QVERIFY(scan.save(jpeg) && scan.save(png));
        auto files = [&] { return QDir(folder).entryList(QDir::Files, QDir::Name); };

        FormLayout a = builtInLayout(PositionSet::Single);
        a.picture = jpeg;
        QCOMPARE(layoutfile::save(a, folder + QStringLiteral("/a.json")), QString());
        a.picture = png;
        QCOMPARE(layoutfile::save(a, folder + QStringLiteral("/a.json")), QString());
        QCOMPARE(files(), (QStringList{QStringLiteral("a-底图.png"), QStringLiteral("a.json")}));

        // Saved under another name, b names a's copy; a's next picture leaves that copy to b.
        FormLayout b = a;
        QCOMPARE(layoutfile::save(b, folder + QStringLiteral("/b.json")), QString());
        QCOMPARE(QFileInfo(b.picture).fileName(), QStringLiteral("a-底图.png"));
        a.picture = jpeg;
        QCOMPARE(layoutfile::save(a, folder + QStringLiteral("/a.json")), QString());
        QCOMPARE(files(), (QStringList{QStringLiteral("a-底图.jpg"), QStringLiteral("a-底图.png"),
                                       QStringLiteral("a.json"), QStringLiteral("b.json")}));
        QVERIFY(layoutfile::load(folder + QStringLiteral("/b.json")).ok());
    }

    // A handle dragged past the opposite edge, a field from before the paper was made smaller, a
    // field narrower than the minimum: the result is on the paper and at least the minimum.
    void draggedStaysOnThePaper_data()
    {
        using layoutedit::Grip;
        QTest::addColumn<QRectF>("start");
        QTest::addColumn<int>("grip");
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("left handle past the right edge")
            << QRectF(10, 10, 5, 5) << int(Grip::Left) << QPointF(20, 0) << QRectF(14, 10, 1, 5);
        QTest::newRow("right handle past the left edge")
            << QRectF(10, 10, 5, 5) << int(Grip::Right) << QPointF(-20, 0) << QRectF(10, 10, 1, 5);
        QTest::newRow("corner shrunk to nothing")
            << QRectF(10, 10, 5, 5) << int(Grip::BottomRight) << QPointF(-50, -50) << QRectF(10, 10, 1, 1);
        QTest::newRow("right handle of a field past the paper's edge")
            << QRectF(229.5, 10, 20, 5) << int(Grip::Right) << QPointF(1, 0) << QRectF(210, 10, 20, 5);
        QTest::newRow("bottom handle of a field below the paper")
            << QRectF(10, 125.5, 5, 5) << int(Grip::Bottom) << QPointF(0, 1) << QRectF(10, 121, 5, 5);
        QTest::newRow("left handle of a field under the minimum")
            << QRectF(0, 10, 0.5, 5) << int(Grip::Left) << QPointF(-1, 0) << QRectF(0, 10, 1, 5);
        QTest::newRow("top handle of a field under the minimum")
            << QRectF(10, 0.2, 5, 0.5) << int(Grip::Top) << QPointF(0, 3) << QRectF(10, 0.2, 5, 1);
        QTest::newRow("body of a field wider than the paper")
            << QRectF(-5, 10, 240, 5) << int(Grip::Body) << QPointF(3, 0) << QRectF(0, 10, 230, 5);
    }

    void draggedStaysOnThePaper()
    {
        QFETCH(QRectF, start);
        QFETCH(int, grip);
        QFETCH(QPointF, delta);
        QFETCH(QRectF, expected);
        const QRectF got = layoutedit::dragged(start, layoutedit::Grip(grip), delta, QSizeF(230, 126));
        QVERIFY2(qAbs(got.left() - expected.left()) < 1e-9 && qAbs(got.top() - expected.top()) < 1e-9 &&
                     qAbs(got.width() - expected.width()) < 1e-9 &&
                     qAbs(got.height() - expected.height()) < 1e-9,
                 qPrintable(QStringLiteral("%1, %2, %3 x %4")
                                .arg(got.left())
                                .arg(got.top())
                                .arg(got.width())
                                .arg(got.height())));
    }

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("says");
        const QByteArray field = R"("left": 10, "top": 10, "width": 20, "height": 5)";
        auto layout = [&](const QByteArray &fields, const QByteArray &extra = QByteArray()) {
            return R"({"format": 1, "paper": {"width": 230, "length": 126}, )" + extra + R"("fields": [)" +
                   fields + "]}";
        };
        QTest::newRow("bad JSON") << QByteArray(R"({"format": 1, "paper": {"width": 230,})")
                                  << QStringList{QStringLiteral("不是有效的 JSON"), QStringLiteral("第 ")};
        QTest::newRow("not an object")
            << QByteArray("[1, 2]") << QStringList{QStringLiteral("不是一个 JSON 对象")};
        QTest::newRow("newer format")
            << QByteArray(R"({"format": 2, "paper": {"width": 230, "length": 126}, "fields": []})")
            << QStringList{QStringLiteral("格式版本 2"), QStringLiteral("升级")};
        QTest::newRow("no format") << QByteArray(R"({"paper": {"width": 230, "length": 126}, "fields": []})")
                                   << QStringList{QStringLiteral("format"), QStringLiteral("（没有）")};
        QTest::newRow("unknown source")
            << layout(R"({"source": "收件人生日", )" + field + "}")
            << QStringList{QStringLiteral("第 1 个字段"), QStringLiteral("\"收件人生日\""),
                           QStringLiteral("收件人姓名")};
        QTest::newRow("outside the paper")
            << layout(
                   R"({"source": "收件人姓名", "left": 0, "top": 0, "width": 1, "height": 1}, {"source": "收件地址", "left": 220.5, "top": 10, "width": 20, "height": 5})")
            << QStringList{QStringLiteral("第 2 个字段（收件地址）"), QStringLiteral("left 220.50"),
                           QStringLiteral("240.50 mm"), QStringLiteral("纸宽 230.00 mm")};
        QTest::newRow("below the paper")
            << layout(R"({"source": "签名", "left": 10, "top": 124, "width": 20, "height": 5})")
            << QStringList{QStringLiteral("第 1 个字段（签名）"), QStringLiteral("超出纸张下边"),
                           QStringLiteral("129.00 mm")};
        QTest::newRow("missing picture")
            << layout("", R"("picture": "gone.png", )")
            << QStringList{QStringLiteral("picture"), QStringLiteral("gone.png"), QStringLiteral("找不到")};
        QTest::newRow("picture not an image")
            << layout("", R"("picture": "bad.json", )")
            << QStringList{QStringLiteral("bad.json"), QStringLiteral("PNG 或 JPEG")};
        QTest::newRow("unknown kind") << layout(R"({"source": "收件地址", "kind": "wrapped", )" + field + "}")
                                      << QStringList{QStringLiteral("第 1 个字段（收件地址）"),
                                                     QStringLiteral("kind"), QStringLiteral("\"wrapped\"")};
        QTest::newRow("boxed without pitch")
            << layout(R"({"source": "收件人邮政编码", "kind": "boxed", )" + field + "}")
            << QStringList{QStringLiteral("收件人邮政编码"), QStringLiteral("pitch"),
                           QStringLiteral("（没有）")};
        QTest::newRow("negative width")
            << layout(R"({"source": "文字", "text": "x", "left": 1, "top": 1, "width": -3, "height": 5})")
            << QStringList{QStringLiteral("第 1 个字段（文字）"), QStringLiteral("width"),
                           QStringLiteral("-3")};
        QTest::newRow("narrower than a millimetre")
            << layout(R"({"source": "签名", "left": 1, "top": 1, "width": 0.5, "height": 5})")
            << QStringList{QStringLiteral("第 1 个字段（签名）"), QStringLiteral("太小"),
                           QStringLiteral("宽 0.50 mm"), QStringLiteral("至少应有 1.00 mm")};
        QTest::newRow("a height that rounds below a millimetre")
            << layout(R"({"source": "签名", "left": 1, "top": 1, "width": 5, "height": 0.994})")
            << QStringList{QStringLiteral("第 1 个字段（签名）"), QStringLiteral("太小")};
        QTest::newRow("text without text") << layout(R"({"source": "文字", )" + field + "}")
                                           << QStringList{QStringLiteral("text"), QStringLiteral("（没有）")};
        QTest::newRow("font size") << layout(R"({"source": "签名", "font": {"size": 300}, )" + field + "}")
                                   << QStringList{QStringLiteral("签名"), QStringLiteral("size"),
                                                  QStringLiteral("300")};
        QTest::newRow("no paper") << QByteArray(R"({"format": 1, "fields": []})")
                                  << QStringList{QStringLiteral("paper"), QStringLiteral("（没有）")};
        QTest::newRow("paper length")
            << QByteArray(R"({"format": 1, "paper": {"width": 230, "length": "126"}, "fields": []})")
            << QStringList{QStringLiteral("length"), QStringLiteral("\"126\"")};
    }

    void badFiles()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, says);
        const QString file = writeFile(QStringLiteral("bad.json"), json);
        const layoutfile::Loaded loaded = layoutfile::load(file);
        QVERIFY(!loaded.ok());
        QVERIFY2(loaded.error.contains(file), qPrintable(loaded.error));
        for (const QString &part : says)
            QVERIFY2(loaded.error.contains(part), qPrintable(loaded.error));
        // Nothing else is affected: the built-in layouts are still there.
        QVERIFY(layoutfile::find(QStringLiteral("ems-single")).ok());
    }

    void unknownLayoutNamed()
    {
        qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
        const layoutfile::Loaded loaded = layoutfile::find(QStringLiteral("顺丰"));
        QVERIFY(loaded.error.contains(QStringLiteral("顺丰")) &&
                loaded.error.contains(QStringLiteral("ems-batch")));
        QVERIFY(!layoutfile::load(path(QStringLiteral("none.json"))).ok());
        FormLayout mine = builtInLayout(PositionSet::Single);
        QCOMPARE(layoutfile::save(mine, layoutfile::userPath(QStringLiteral("顺丰"))), QString());
        QVERIFY(layoutfile::find(QStringLiteral("顺丰")).ok());
        QVERIFY(layoutfile::userNames().contains(QStringLiteral("顺丰")));
        QVERIFY(!layoutfile::checkNewName(QStringLiteral("ems-single")).isEmpty());
        QVERIFY(!layoutfile::checkNewName(QStringLiteral("a/b")).isEmpty());
    }

    // Long values (set smaller or wrapped) and the longest (cut) of every field, in the built-in
    // layouts and a user's: every word the PDF holds lies inside its field's box.
    void longValuesStayInTheirBoxes_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("longest");
        QTest::addColumn<int>("field");
        for (const QString &name :
             {QStringLiteral("ems-single"), QStringLiteral("ems-batch"), QStringLiteral("user")}) {
            const FormLayout layout = layoutNamed(name);
            QVERIFY(!layout.fields.empty());
            for (bool longest : {false, true}) {
                for (size_t i = 0; i < layout.fields.size(); ++i) {
                    const QString source = layout.fields[i].source == FieldSource::Text
                                               ? layout.fields[i].text
                                               : layout.fields[i].sourceName();
                    QTest::addRow("%s %s %s", qPrintable(name), longest ? "longest" : "long",
                                  qPrintable(source))
                        << name << longest << int(i);
                }
            }
        }
    }

    void longValuesStayInTheirBoxes()
    {
        QFETCH(QString, layout);
        QFETCH(bool, longest);
        QFETCH(int, field);
        const Printed &p = printLong(layout, longest);
        QVERIFY(!p.words.empty());
        const QString value = p.values.at(field);
        if (value.isEmpty())
            return;
        const QRectF box = p.layout.fields[size_t(field)].rectMm();
        // A word belongs to the one field whose value holds it; a digit alone in its square, which
        // several values hold, to the one of those whose box it lies in. The field's words read as
        // the start of its value.
        QString read;
        for (const Box &w : p.words) {
            std::vector<int> owners;
            for (int i = 0; i < p.values.size(); ++i)
                if (p.values[i].contains(w.text))
                    owners.push_back(i);
            QVERIFY2(!owners.empty(), qPrintable(w.text));
            const QPointF centre((w.left + w.right) / 2, (w.top + w.bottom) / 2);
            if (owners.size() > 1)
                owners.erase(std::remove_if(owners.begin(), owners.end(),
                                            [&](int i) {
                                                return !p.layout.fields[size_t(i)].rectMm().contains(centre);
                                            }),
                             owners.end());
            QVERIFY2(owners.size() == 1, qPrintable(w.text));
            if (owners.front() != field)
                continue;
            read += w.text;
            constexpr double kTolerance = 0.05;
            QVERIFY2(w.left >= box.left() - kTolerance && w.right <= box.right() + kTolerance &&
                         w.top >= box.top() - kTolerance && w.bottom <= box.bottom() + kTolerance,
                     qPrintable(QStringLiteral("“%1” at %2,%3 to %4,%5 mm, outside %6,%7 to %8,%9 mm")
                                    .arg(w.text)
                                    .arg(w.left, 0, 'f', 2)
                                    .arg(w.top, 0, 'f', 2)
                                    .arg(w.right, 0, 'f', 2)
                                    .arg(w.bottom, 0, 'f', 2)
                                    .arg(box.left(), 0, 'f', 2)
                                    .arg(box.top(), 0, 'f', 2)
                                    .arg(box.right(), 0, 'f', 2)
                                    .arg(box.bottom(), 0, 'f', 2)));
        }
        QVERIFY2(!read.isEmpty(), qPrintable(value));
        QVERIFY2(value.startsWith(read), qPrintable(read));
        // On the EMS form a long value prints whole, smaller or wrapped; the user's boxes are tighter.
        if (!longest && layout != QLatin1String("user"))
            QCOMPARE(read, value);
    }

    // The built-in layouts, and the same layouts written out and read back, put every word where
    // the design's fixed table put it (the positions recorded before layouts became data).
    void builtInsKeepTodaysPositions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("throughFile");
        for (const QString &name : layoutfile::builtInNames()) {
            QTest::addRow("%s", qPrintable(name)) << name << false;
            QTest::addRow("%s exported", qPrintable(name)) << name << true;
        }
    }

    void builtInsKeepTodaysPositions()
    {
        QFETCH(QString, name);
        QFETCH(bool, throughFile);
        layoutfile::Loaded layout = layoutfile::find(name);
        QVERIFY(layout.ok());
        if (throughFile) {
            const QString file = path(name + QStringLiteral(".json"));
            QCOMPARE(layoutfile::save(layout.layout, file), QString());
            layout = layoutfile::load(file);
            QVERIFY2(layout.ok(), qPrintable(layout.error));
        }
        const std::vector<Box> boxes = print(layout.layout, name + QStringLiteral(".pdf"));
        QFile reference(QFINDTESTDATA("data/ems-positions.tsv"));
        QVERIFY(reference.open(QIODevice::ReadOnly));
        const QString set =
            name == QLatin1String("ems-single") ? QStringLiteral("single") : QStringLiteral("batch");
        int compared = 0;
        for (const QString &line : QString::fromUtf8(reference.readAll()).split(QLatin1Char('\n'))) {
            const QStringList cells = line.split(QLatin1Char('\t'));
            if (cells.size() != 4 || cells[0] != set)
                continue;
            const Box *box = find(boxes, cells[1]);
            QVERIFY2(box, qPrintable(cells[1]));
            const double left = cells[2].toDouble() * 25.4 / 72, top = cells[3].toDouble() * 25.4 / 72;
            QVERIFY2(qAbs(box->left - left) < 0.01 && qAbs(box->top - top) < 0.01,
                     qPrintable(QStringLiteral("%1 at %2, %3 mm, was %4, %5 mm")
                                    .arg(cells[1])
                                    .arg(box->left)
                                    .arg(box->top)
                                    .arg(left)
                                    .arg(top)));
            ++compared;
        }
        QCOMPARE(compared, 13);
        QCOMPARE(int(boxes.size()), 13);
    }

    // A user's layout with the recipient's name moved 10 mm right and 10 mm down: that text moves
    // exactly so far, the rest stays; boxed postcode digits sit one in each box.
    void movedFieldAndBoxedPostcode()
    {
        const FormLayout ems = builtInLayout(PositionSet::Single);
        FormLayout mine = ems;
        LayoutField &name = mine.fields[size_t(fieldOf(mine, QStringLiteral("收件人姓名")))];
        name.left = name.left + Length::fromMm(10);
        name.top = name.top + Length::fromMm(10);
        LayoutField &postcode = mine.fields[size_t(fieldOf(mine, QStringLiteral("收件人邮政编码")))];
        postcode.kind = FieldKind::Boxed;
        postcode.pitch = Length::fromMm(6.5);
        postcode.setRectMm(QRectF(150.0, 70.0, 39.0, 6.0));
        LayoutField date;
        date.source = FieldSource::Date;
        date.text = QStringLiteral("yyyy年M月d日");
        date.setRectMm(QRectF(20, 110, 40, 5));
        LayoutField text = date;
        text.source = FieldSource::Text;
        text.text = QStringLiteral("易碎");
        text.top = Length::fromMm(118);
        mine.fields.push_back(date);
        mine.fields.push_back(text);
        const QString file = path(QStringLiteral("moved.json"));
        QCOMPARE(layoutfile::save(mine, file), QString());
        const layoutfile::Loaded loaded = layoutfile::load(file);
        QVERIFY2(loaded.ok(), qPrintable(loaded.error));

        const std::vector<Box> before = print(ems, QStringLiteral("ems.pdf"));
        const std::vector<Box> after = print(loaded.layout, QStringLiteral("moved.pdf"));
        const Box *was = find(before, QStringLiteral("李四0")), *is = find(after, QStringLiteral("李四0"));
        QVERIFY(was && is);
        QVERIFY2(qAbs(is->left - was->left - 10) < 0.01 && qAbs(is->top - was->top - 10) < 0.01,
                 qPrintable(
                     QStringLiteral("moved by %1, %2 mm").arg(is->left - was->left).arg(is->top - was->top)));
        const Box *phone = find(after, QStringLiteral("13800138000"));
        QVERIFY(phone && qAbs(phone->left - find(before, QStringLiteral("13800138000"))->left) < 0.01);

        const QString digits = QStringLiteral("518000");
        for (int i = 0; i < digits.size(); ++i) {
            std::vector<const Box *> inBox;
            for (const Box &b : after)
                if (b.left >= 150.0 + i * 6.5 - 0.01 && b.right <= 150.0 + (i + 1) * 6.5 + 0.01 &&
                    qAbs(b.top - 70.0) < 1)
                    inBox.push_back(&b);
            QCOMPARE(int(inBox.size()), 1);
            QCOMPARE(inBox[0]->text, digits.mid(i, 1));
            // Centred in its box.
            QVERIFY(qAbs((inBox[0]->left + inBox[0]->right) / 2 - (150.0 + (i + 0.5) * 6.5)) < 0.05);
        }
        QVERIFY(find(after, QStringLiteral("2026年12月12日")));
        QVERIFY(find(after, QStringLiteral("易碎")));
    }
};

QTEST_MAIN(TestLayouts)
#include "test_layouts.moc"
