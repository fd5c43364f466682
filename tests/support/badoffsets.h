#pragma once

// Offsets that cannot be stored, typed into the calibration dialog or given to waybillctl: each
// is refused with the same message everywhere, and nothing is stored.

#include <QString>
#include <QtTest>

namespace badoffsets {

// Columns dx, dy (as typed) and message (a part of the refusal).
inline void addRows()
{
    QTest::addColumn<QString>("dx");
    QTest::addColumn<QString>("dy");
    QTest::addColumn<QString>("message");
    QTest::newRow("31") << QStringLiteral("31") << QStringLiteral("0")
                        << QStringLiteral("横向偏移 31 毫米超出范围（-30.0 到 30.0 毫米）");
    QTest::newRow("-31") << QStringLiteral("0") << QStringLiteral("-31")
                         << QStringLiteral("纵向偏移 -31 毫米超出范围（-30.0 到 30.0 毫米）");
    QTest::newRow("30.1") << QStringLiteral("1") << QStringLiteral("30.1")
                          << QStringLiteral("纵向偏移 30.1 毫米超出范围");
    QTest::newRow("1.25") << QStringLiteral("1.25") << QStringLiteral("0")
                          << QStringLiteral("横向偏移 1.25 只能精确到 0.1 毫米");
    QTest::newRow("empty") << QString() << QStringLiteral("0") << QStringLiteral("横向偏移没有填写");
    QTest::newRow("garbage") << QStringLiteral("abc") << QStringLiteral("0")
                             << QStringLiteral("横向偏移“abc”不是数字");
    QTest::newRow("exponent") << QStringLiteral("0") << QStringLiteral("1e1")
                              << QStringLiteral("纵向偏移“1e1”不是数字");
}

} // namespace badoffsets
