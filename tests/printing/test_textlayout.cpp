// Field text layout: one-line fields and address fields kept inside their boxes (set smaller,
// wrapped or cut), and characters one to a postcode square.

#include "printing/FontTable.h"
#include "printing/Fonts.h"
#include "printing/TextLayout.h"

#include <QtTest>

using printing::MmFontMetrics;

// All widths are stated in ems of 10 pt 宋体, so the expected line breaks hold whatever one em
// measures in millimetres.
class TestTextLayout : public QObject
{
    Q_OBJECT

private:
    // "宋体" 10 pt; its Chinese characters are one em wide and its Latin letters and digits half.
    MmFontMetrics metrics() const { return MmFontMetrics(fonts::songPoints(10)); }
    // One em in millimetres, the width of one Chinese character. The wrap data gives widths in
    // ems, and the test multiplies them by this value.
    double em() const { return metrics().width(QStringLiteral("国")); }

private slots:
    void initTestCase()
    {
        // The font substitutions are installed first so that the Song font resolves. The check
        // then confirms that two digits measure one em, the half-width rule every data row relies
        // on.
        fonts::installSubstitutions();
        QVERIFY(qAbs(metrics().width(QStringLiteral("88")) - em()) < 0.01);
    }

    void wrap_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("widthEm");
        QTest::addColumn<QStringList>("lines");

        // Null and empty values both give no lines at all, not one empty line.
        QTest::newRow("null") << QString() << 10.0 << QStringList();
        QTest::newRow("empty") << QStringLiteral("") << 10.0 << QStringList();
        QTest::newRow("fits") << QStringLiteral("北京市朝阳区") << 10.0
                              << QStringList{QStringLiteral("北京市朝阳区")};
        // 4.2 ems holds four Chinese characters, so nine characters break 4, 4 and 1.
        QTest::newRow("between Chinese characters")
            << QStringLiteral("北京市朝阳区建国路") << 4.2
            << QStringList{QStringLiteral("北京市朝"), QStringLiteral("阳区建国"), QStringLiteral("路")};
        // 建国路8 would fit at 3.5 ems, but the break falls before the digits so that 88号 stays
        // together.
        QTest::newRow("house number stays whole")
            << QStringLiteral("建国路88号") << 4.2
            << QStringList{QStringLiteral("建国路"), QStringLiteral("88号")};
        // 大厦1203 measures exactly 4 ems and would fit, yet the number and 室 move together to the
        // second line.
        QTest::newRow("room number stays whole")
            << QStringLiteral("大厦1203室") << 4.2
            << QStringList{QStringLiteral("大厦"), QStringLiteral("1203室")};
        // 现代城A is 3.5 ems and would fit, but the letter moves with the character that follows it.
        QTest::newRow("Latin letter keeps its character")
            << QStringLiteral("现代城A座") << 4.2
            << QStringList{QStringLiteral("现代城"), QStringLiteral("A座")};
        // \r\n counts as one break: \r starts the next line and \n is dropped. A bare \n, in the
        // next row, is dropped too and joins the two parts.
        QTest::newRow("carriage return starts a line, line feed dropped")
            << QStringLiteral("北京\r\n上海") << 10.0
            << QStringList{QStringLiteral("北京"), QStringLiteral("上海")};
        QTest::newRow("line feed alone is dropped")
            << QStringLiteral("北京\n上海") << 10.0 << QStringList{QStringLiteral("北京上海")};
        // Two carriage returns in a row leave an empty line between the parts.
        QTest::newRow("empty line kept")
            << QStringLiteral("北京\r\r上海") << 10.0
            << QStringList{QStringLiteral("北京"), QString(), QStringLiteral("上海")};
        // 5.2 ems holds ten half-width characters. Room 1203 is nine, and the space at the break
        // is not kept on either line.
        QTest::newRow("after spaces") << QStringLiteral("Room 1203 Tower B") << 5.2
                                      << QStringList{QStringLiteral("Room 1203"), QStringLiteral("Tower B")};
        // The break falls after a hyphen, which stays at the end of the first line.
        QTest::newRow("after hyphens") << QStringLiteral("Abcd-Efgh-Ijkl") << 5.2
                                       << QStringList{QStringLiteral("Abcd-Efgh-"), QStringLiteral("Ijkl")};
        // 3.2 ems holds six half-width letters (3 ems), so a word with no break point splits six
        // and four.
        QTest::newRow("long word breaks where the width runs out")
            << QStringLiteral("ABCDEFGHIJ") << 3.2
            << QStringList{QStringLiteral("ABCDEF"), QStringLiteral("GHIJ")};
        // The number first moves to a line of its own, as a house number would, and only then
        // breaks six digits at a time: 13 digits give 6, 6 and 1.
        QTest::newRow("long number breaks where the width runs out")
            << QStringLiteral("路1234567890123") << 3.2
            << QStringList{QStringLiteral("路"), QStringLiteral("123456"), QStringLiteral("789012"),
                           QStringLiteral("3")};
        // The line with ab is not filled with the start of the long word; the word starts a new
        // line and then splits.
        QTest::newRow("long word after a short one")
            << QStringLiteral("ab ABCDEFGHIJ") << 3.2
            << QStringList{QStringLiteral("ab"), QStringLiteral("ABCDEF"), QStringLiteral("GHIJ")};
        // A box narrower than any character still takes one character per line, so wrapping always
        // moves forward.
        QTest::newRow("box narrower than one character")
            << QStringLiteral("北京") << 0.5 << QStringList{QStringLiteral("北"), QStringLiteral("京")};
    }

    void wrap()
    {
        QFETCH(QString, value);
        QFETCH(double, widthEm);
        QFETCH(QStringList, lines);
        QCOMPARE(textlayout::wrap(value, metrics(), widthEm * em()), lines);
    }

    void fitted_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("widthEm");

        // A null value gives an empty line of zero width.
        QTest::newRow("empty") << QString() << QString() << 0.0;
        QTest::newRow("one line") << QStringLiteral("王经理") << QStringLiteral("王经理") << 3.0;
        // Only the first paragraph is printed, but widthMm is the width of the widest one: 经理先生 is
        // four ems.
        QTest::newRow("first line prints, widest line sets the width")
            << QStringLiteral("王\r\n经理先生") << QStringLiteral("王") << 4.0;
        QTest::newRow("line feed dropped") << QStringLiteral("王\n经理") << QStringLiteral("王经理") << 3.0;
        // The 13-character name repeated four times gives 52 characters, measured as 52 ems with
        // no wrapping.
        const QString longName = QString(QStringLiteral("深圳市某某电子科技有限公司")).repeated(4);
        QTest::newRow("long value stays on one line") << longName << longName << 52.0;
    }

    void fitted()
    {
        QFETCH(QString, value);
        QFETCH(QString, line);
        QFETCH(double, widthEm);
        // layoutFitted takes no width, so it never wraps. widthMm must match widthEm ems to within
        // 0.01 mm.
        const textlayout::Fitted f = textlayout::layoutFitted(value, metrics());
        QCOMPARE(f.line, line);
        QVERIFY2(qAbs(f.widthMm - widthEm * em()) < 0.01, qPrintable(QString::number(f.widthMm)));
    }

    // The 81.23 x 10.58 mm sender address box.
    void addressShrinksToStayInItsBox_data()
    {
        QTest::addColumn<int>("characters");
        QTest::addColumn<bool>("smaller");
        QTest::addColumn<bool>("complete");
        // At 10 pt one em is about 3.53 mm, so 20 characters take about 71 mm and fit on one line
        // of the 81.23 mm box.
        QTest::newRow("fits at 10 pt") << 20 << false << true;
        QTest::newRow("shrinks") << 70 << true << true;
        QTest::newRow("too long even at the smallest size") << 400 << true << false;
    }

    void addressShrinksToStayInItsBox()
    {
        QFETCH(int, characters);
        QFETCH(bool, smaller);
        QFETCH(bool, complete);
        // The 12-character address repeated 40 times gives 480 characters, enough for the longest
        // row's 400.
        const QString value =
            QString(QStringLiteral("广东省深圳市南山区科技园")).repeated(40).left(characters);
        printing::FontTable fonts;
        const int base = fonts.add(fonts::songPoints(10));
        const double width = 81.23, height = 10.58;
        // fitAddress takes the base font as an index into fonts and returns the font it settled on
        // as an index into the same table, along with the wrapped lines.
        const textlayout::BoxFit fit = textlayout::fitAddress(value, fonts, base, width, height);

        const qreal points = fonts.font(fit.font).pointSizeF();
        QCOMPARE(points < 10, smaller);
        QVERIFY(points >= textlayout::kMinPoints);
        QCOMPARE(fit.complete(), complete);
        QCOMPARE(fit.lines.join(QString()) == value, complete);
        const MmFontMetrics &m = fonts.metrics(fit.font);
        // Every result must fit, complete or not: the lines times the line spacing within the
        // height, and each line within the width.
        QVERIFY(fit.lines.size() * m.lineSpacing() <= height + 1e-3);
        for (const QString &line : fit.lines)
            QVERIFY(m.width(line) <= width + 1e-6);
        // An incomplete fit is allowed only at kMinPoints. A shrunk complete fit must be the
        // largest size that fits, to half a point: at points + 0.5 the wrapped lines would
        // overflow the height.
        if (!complete)
            QCOMPARE(points, textlayout::kMinPoints);
        else if (smaller) // not shrunk further than needed
            QVERIFY(textlayout::wrap(value, fonts.metrics(fonts.withPointSize(base, points + 0.5)), width)
                            .size() *
                        fonts.metrics(fonts.withPointSize(base, points + 0.5)).lineSpacing() >
                    height);
    }

    // A one-line field's value in its box: as set, smaller, wrapped, or cut; never outside the
    // box, never below the smallest size, never smaller than it needs to be.
    void lineStaysInItsBox_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("points");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("fit");
        QTest::addColumn<int>("lines");

        const int As = int(textlayout::Fit::AsSet), Shrunk = int(textlayout::Fit::Shrunk),
                  Wrapped = int(textlayout::Fit::Wrapped), Cut = int(textlayout::Fit::Cut);
        // 24 characters long. At 10 pt about eleven of them fit across the 40.38 mm room.
        const QString company = QStringLiteral("北方重型机械有限公司哈尔滨第一分公司驻深圳办事处");
        // The recipient company's room on the EMS form: 40.38 mm wide, 5.22 mm (batch) high.
        QTest::newRow("fits as set") << company.left(10) << 10.0 << 40.38 << 5.22 << As << 1;
        QTest::newRow("set smaller") << company.left(13) << 10.0 << 40.38 << 5.22 << Shrunk << 1;
        // Twenty characters need two lines, wrapped at a size at which two lines fit in 5.22 mm.
        QTest::newRow("wrapped") << company.left(20) << 10.0 << 40.38 << 5.22 << Wrapped << 2;
        QTest::newRow("cut") << company.repeated(3) << 10.0 << 40.38 << 5.22 << Cut << 2;
        // 4.11 mm holds only a single line, so the cut keeps one.
        QTest::newRow("cut in a box one line high") << company << 10.0 << 40.38 << 4.11 << Cut << 1;
        // Only the text before \r\n is laid out; the company name after it is ignored.
        QTest::newRow("only the first line counts")
            << QStringLiteral("王经理\r\n") + company << 10.0 << 40.38 << 5.22 << As << 1;
        // A number is shrunk onto one line rather than wrapped.
        QTest::newRow("a number keeps one line, smaller")
            << QStringLiteral("0755-86001234-8808") << 10.0 << 25.0 << 7.4 << Shrunk << 1;
        // 12 mm allows three lines at 10 pt, so the 24 characters wrap 11, 11 and 2 without
        // shrinking.
        QTest::newRow("a tall box wraps at the field's size")
            << company << 10.0 << 40.38 << 12.0 << Wrapped << 3;
        // A box that cannot hold one line, or in the next row one character, yields Cut with zero
        // lines.
        QTest::newRow("box lower than a line prints nothing")
            << company.left(4) << 10.0 << 40.38 << 2.0 << Cut << 0;
        QTest::newRow("box narrower than a character prints nothing")
            << company.left(4) << 10.0 << 2.0 << 5.22 << Cut << 0;
        // 6 pt lies below the smallest size the fit shrinks to, and it is kept as set rather than
        // raised.
        QTest::newRow("a field set below the smallest size keeps its size")
            << company.left(10) << 6.0 << 40.38 << 5.22 << As << 1;
        QTest::newRow("and is cut at it") << company.repeated(3) << 6.0 << 40.38 << 5.22 << Cut << 2;
    }

    void lineStaysInItsBox()
    {
        QFETCH(QString, value);
        QFETCH(double, points);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(int, fit);
        QFETCH(int, lines);
        const int Shrunk = int(textlayout::Fit::Shrunk), Cut = int(textlayout::Fit::Cut);
        printing::FontTable fonts;
        const int base = fonts.add(fonts::songPoints(points));
        // fitLine works like fitAddress: base is an index into fonts, and f.font is the index of
        // the size chosen.
        const textlayout::BoxFit f = textlayout::fitLine(value, fonts, base, width, height);
        QCOMPARE(int(f.fit), fit);
        QCOMPARE(int(f.lines.size()), lines);
        const MmFontMetrics &m = fonts.metrics(f.font);
        const qreal size = fonts.font(f.font).pointSizeF();
        // A size set below kMinPoints becomes the floor itself, so the floor is the smaller of the
        // two.
        QVERIFY2(size >= std::min(points, textlayout::kMinPoints), qPrintable(QString::number(size)));
        QVERIFY(f.lines.size() * m.lineSpacing() <= height + 1e-3);
        double widest = 0;
        for (const QString &line : f.lines) {
            QVERIFY2(m.width(line) <= width + 1e-6, qPrintable(line));
            widest = std::max(widest, m.width(line));
        }
        // widthMm reports the widest printed line, not the width of the box.
        QVERIFY(qAbs(f.widthMm - widest) < 1e-6);
        // Only the first paragraph is laid out. The lines always form a prefix of it, and they are
        // the whole paragraph unless the text is cut.
        const QString first = textlayout::paragraphs(value).value(0);
        QCOMPARE(f.lines.join(QString()) == first, fit != Cut);
        QVERIFY(first.startsWith(f.lines.join(QString())));
        if (fit == int(textlayout::Fit::AsSet))
            QCOMPARE(size, points);
        // Shrunk means the first paragraph needed one line: at half a point more it would be wider
        // than the box.
        if (fit == Shrunk) {
            QVERIFY(size < points);
            // Half a point larger would not have fitted on one line.
            const MmFontMetrics &larger = fonts.metrics(fonts.withPointSize(base, size + 0.5));
            QVERIFY(larger.width(first) > width);
        }
        // A cut always happens at the floor size, never above it.
        if (fit == Cut)
            QCOMPARE(size, std::min(points, textlayout::kMinPoints));
    }

    // Postcode squares: the field's size when the digits fit their squares, smaller when a square
    // is narrow, none when there are more characters than squares.
    void charactersInSquares_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("pitch");
        QTest::addColumn<double>("smallerThan"); // points; 0: the field's own 10 pt
        QTest::addColumn<bool>("fits");
        QTest::newRow("six digits, six squares") << QStringLiteral("518000") << 6.0 << 0.0 << true;
        // At 10 pt a digit is half of about 3.53 mm, about 1.76 mm, which is wider than a 1.5 mm
        // square, so the font must shrink.
        QTest::newRow("narrow squares") << QStringLiteral("518000") << 1.5 << 10.0 << true;
        // Seven characters for six squares yield no font at all.
        QTest::newRow("seven digits, six squares") << QStringLiteral("5180001") << 6.0 << 0.0 << false;
        QTest::newRow("squares narrower than a digit at 7 pt")
            << QStringLiteral("518000") << 1.0 << 0.0 << false;
    }

    void charactersInSquares()
    {
        QFETCH(QString, value);
        QFETCH(double, pitch);
        QFETCH(double, smallerThan);
        QFETCH(bool, fits);
        QStringList each;
        // Each character becomes its own string, one per square.
        for (const QChar c : value)
            each << QString(c);
        printing::FontTable fonts;
        const int base = fonts.add(fonts::songPoints(10));
        // The box is six squares, 6 × pitch wide. fitBoxes returns a font index into fonts, or a
        // negative value when no size fits.
        const int font = textlayout::fitBoxes(each, fonts, base, 6 * pitch, pitch, 5.0);
        QCOMPARE(font >= 0, fits);
        if (!fits)
            return;
        if (smallerThan > 0)
            QVERIFY(fonts.font(font).pointSizeF() < smallerThan);
        else
            QCOMPARE(font, base);
        // Every character must fit within one square's pitch at the chosen size.
        for (const QString &c : each)
            QVERIFY(fonts.metrics(font).width(c) <= pitch + 1e-6);
    }
};

// QTEST_MAIN supplies main(). The moc include follows because the Q_OBJECT class lives in this
// .cpp file.
QTEST_MAIN(TestTextLayout)
#include "test_textlayout.moc"
