#include "sheets/NumberFormat.h"

#include <QDate>
#include <QHash>

#include <cmath>

namespace sheets {

QString generalNumber(double value)
{
    if (!std::isfinite(value))
        return QString();
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    const double shown = QString::number(value, 'g', 15).toDouble();
    return QString::number(shown, 'f', QLocale::FloatingPointShortest);
}

QString builtInFormat(int id)
{
    static const QHash<int, QString> codes = {
        {0, QStringLiteral("General")},
        {1, QStringLiteral("0")},
        {2, QStringLiteral("0.00")},
        {3, QStringLiteral("#,##0")},
        {4, QStringLiteral("#,##0.00")},
        {5, QStringLiteral("#,##0_);(#,##0)")},
        {6, QStringLiteral("#,##0_);[Red](#,##0)")},
        {7, QStringLiteral("#,##0.00_);(#,##0.00)")},
        {8, QStringLiteral("#,##0.00_);[Red](#,##0.00)")},
        {9, QStringLiteral("0%")},
        {10, QStringLiteral("0.00%")},
        {11, QStringLiteral("0.00E+00")},
        {12, QStringLiteral("# ?/?")},
        {13, QStringLiteral("# ?\?/?\?")},
        {14, QStringLiteral("yyyy-mm-dd")},
        {15, QStringLiteral("d-mmm-yy")},
        {16, QStringLiteral("d-mmm")},
        {17, QStringLiteral("mmm-yy")},
        {18, QStringLiteral("h:mm AM/PM")},
        {19, QStringLiteral("h:mm:ss AM/PM")},
        {20, QStringLiteral("h:mm")},
        {21, QStringLiteral("h:mm:ss")},
        {22, QStringLiteral("yyyy-mm-dd h:mm")},
        {27, QStringLiteral("yyyy\"年\"m\"月\"")},
        {28, QStringLiteral("m\"月\"d\"日\"")},
        {29, QStringLiteral("m\"月\"d\"日\"")},
        {30, QStringLiteral("m-d-yy")},
        {31, QStringLiteral("yyyy\"年\"m\"月\"d\"日\"")},
        {32, QStringLiteral("h\"时\"mm\"分\"")},
        {33, QStringLiteral("h\"时\"mm\"分\"ss\"秒\"")},
        {34, QStringLiteral("上午/下午h\"时\"mm\"分\"")},
        {35, QStringLiteral("上午/下午h\"时\"mm\"分\"ss\"秒\"")},
        {36, QStringLiteral("yyyy\"年\"m\"月\"")},
        {37, QStringLiteral("#,##0_);(#,##0)")},
        {38, QStringLiteral("#,##0_);[Red](#,##0)")},
        {39, QStringLiteral("#,##0.00_);(#,##0.00)")},
        {40, QStringLiteral("#,##0.00_);[Red](#,##0.00)")},
        {41, QStringLiteral("#,##0_);(#,##0);\"-\"_)")},
        {42, QStringLiteral("#,##0_);(#,##0);\"-\"_)")},
        {43, QStringLiteral("#,##0.00_);(#,##0.00);\"-\"??_)")},
        {44, QStringLiteral("#,##0.00_);(#,##0.00);\"-\"??_)")},
        {45, QStringLiteral("mm:ss")},
        {46, QStringLiteral("[h]:mm:ss")},
        {47, QStringLiteral("mm:ss.0")},
        {48, QStringLiteral("##0.0E+0")},
        {49, QStringLiteral("@")},
        {50, QStringLiteral("yyyy\"年\"m\"月\"")},
        {51, QStringLiteral("m\"月\"d\"日\"")},
        {52, QStringLiteral("yyyy\"年\"m\"月\"")},
        {53, QStringLiteral("m\"月\"d\"日\"")},
        {54, QStringLiteral("m\"月\"d\"日\"")},
        {55, QStringLiteral("上午/下午h\"时\"mm\"分\"")},
        {56, QStringLiteral("上午/下午h\"时\"mm\"分\"ss\"秒\"")},
        {57, QStringLiteral("yyyy\"年\"m\"月\"")},
        {58, QStringLiteral("m\"月\"d\"日\"")},
    };
    return codes.value(id);
}

QString dateText(double serial, bool date1904, bool withTime)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return generalNumber(serial);
    qint64 days = qint64(std::floor(serial));
    qint64 seconds = std::llround((serial - double(days)) * 86400.0);
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    QString date;
    if (date1904)
        date = QDate(1904, 1, 1).addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    else if (days == 0)
        date = QStringLiteral("1900-01-00"); // as the programs show it
    else if (days == 60)
        date = QStringLiteral("1900-02-29"); // the day Lotus 1-2-3 counted and Excel kept
    else
        date = QDate(1899, 12, days < 60 ? 31 : 30).addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    if (withTime && seconds > 0)
        date += QStringLiteral(" %1:%2:%3")
                    .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                    .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                    .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return date;
}

namespace {

// value (not negative) with exactly decimals places, rounded as a spreadsheet rounds: on the 15
// significant digits it keeps, half away from zero (2.005 is 2.01, though the double is 2.00499…).
QString fixedDigits(double value, int decimals)
{
    if (value == 0)
        return QString::number(0.0, 'f', decimals);
    const QString e = QString::number(value, 'e', 14); // d.dddddddddddddde+XX
    QString digits = e.left(1) + e.mid(2, 14);
    const int exponent = e.mid(e.indexOf(u'e') + 1).toInt();
    int pointAt = exponent + 1; // digits before the decimal point
    const int keep = pointAt + decimals;
    if (keep < 0)
        return QString::number(0.0, 'f', decimals);
    if (keep < digits.size()) {
        const bool up = digits.at(keep) >= u'5';
        digits.truncate(keep);
        if (up) {
            int i = keep - 1;
            for (; i >= 0 && digits.at(i) == u'9'; --i)
                digits[i] = u'0';
            if (i >= 0)
                digits[i] = QChar(digits.at(i).unicode() + 1);
            else {
                digits.prepend(u'1');
                ++pointAt;
            }
        }
    }
    while (digits.size() < pointAt + decimals)
        digits.append(u'0');
    while (pointAt <= 0) {
        digits.prepend(u'0');
        ++pointAt;
    }
    QString integer = digits.left(pointAt);
    while (integer.size() > 1 && integer.startsWith(u'0'))
        integer.remove(0, 1);
    if (integer.isEmpty())
        integer = QStringLiteral("0");
    return decimals > 0 ? integer + u'.' + digits.mid(pointAt, decimals) : integer;
}

using Item = NumberFormat::Item;
using Section = NumberFormat::Section;

bool isDateLetter(QChar c)
{
    switch (c.toLower().unicode()) {
    case 'y':
    case 'm':
    case 'd':
    case 'h':
    case 's':
    case 'e':
    case 'g':
    case 'b':
        return true;
    default:
        return false;
    }
}

// Where a number's parts go (see Section), in passes over the items that each take them once.
void placeNumber(Section &section)
{
    const std::vector<Item> &items = section.items;
    const int n = int(items.size());
    for (int k = 0; k < n; ++k) {
        if (items[size_t(k)].kind == Item::Point && section.point < 0 && section.exponent < 0)
            section.point = k;
        else if (items[size_t(k)].kind == Item::Exponent && section.exponent < 0)
            section.exponent = k;
    }
    const int intEnd = section.point >= 0 ? section.point : (section.exponent >= 0 ? section.exponent : n);
    const int decEnd = section.exponent >= 0 ? section.exponent : n;
    // digitsBefore[j]: digit placeholders among items[0, j).
    std::vector<int> digitsBefore(size_t(n) + 1);
    for (int k = 0; k < n; ++k)
        digitsBefore[size_t(k) + 1] = digitsBefore[size_t(k)] + (items[size_t(k)].kind == Item::Digit);
    auto digitsBetween = [&](int from, int to) { // in items[from, to)
        return from < to ? digitsBefore[size_t(to)] - digitsBefore[size_t(from)] : 0;
    };
    for (int k = 0; k < n; ++k) {
        const Item &item = items[size_t(k)];
        // Digits after the exponent's E belong to it (its count), not to the mantissa.
        if (item.kind == Item::Digit && k < decEnd)
            (k < intEnd ? section.intSlots : section.decSlots).push_back(k);
        if (item.kind == Item::Percent)
            ++section.percents;
        if (item.kind == Item::Comma) {
            // Between digits it groups thousands; after the last digit it divides by 1000.
            const bool before = digitsBefore[size_t(k)] > 0;
            const bool after = digitsBetween(k + 1, decEnd) > 0;
            if (k < intEnd && before && digitsBetween(k + 1, intEnd) > 0)
                section.grouping = true;
            else if (before && !after)
                ++section.scale;
        }
        if (item.kind == Item::Literal && k < intEnd && digitsBefore[size_t(k)] > 0 &&
            digitsBetween(k + 1, intEnd) > 0)
            section.literalInInteger = true;
    }
}

Section parseSection(const QString &code)
{
    Section section;
    auto literal = [&](const QString &text) {
        if (!section.items.empty() && section.items.back().kind == Item::Literal)
            section.items.back().text += text;
        else
            section.items.push_back({Item::Literal, text});
    };
    const int n = int(code.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = code.at(i);
        const QStringView rest = QStringView(code).mid(i);
        if (c == u'"') {
            const int close = code.indexOf(u'"', i + 1);
            literal(code.mid(i + 1, (close < 0 ? n : close) - i - 1));
            i = close < 0 ? n : close;
        } else if (c == u'\\' && i + 1 < n) {
            literal(code.at(++i));
        } else if (c == u'_' && i + 1 < n) {
            ++i;
            literal(QStringLiteral(" "));
        } else if (c == u'*' && i + 1 < n) {
            ++i; // fill character: no width to fill here
        } else if (c == u'[') {
            const int close = code.indexOf(u']', i + 1);
            const QString inside = code.mid(i + 1, (close < 0 ? n : close) - i - 1);
            i = close < 0 ? n : close;
            if (!inside.isEmpty() && std::all_of(inside.cbegin(), inside.cend(), [](QChar x) {
                    return QStringLiteral("hHmMsS").contains(x);
                }))
                section.items.push_back({Item::Elapsed, inside.left(1).toLower(), int(inside.size())});
            else if (inside.startsWith(u'$'))
                literal(inside.mid(1).section(u'-', 0, 0)); // currency symbol
            // colours, conditions and locales change nothing in the text
        } else if (rest.startsWith(QLatin1String("General"), Qt::CaseInsensitive)) {
            section.items.push_back({Item::General, {}});
            i += 6;
        } else if (rest.startsWith(QLatin1String("AM/PM"), Qt::CaseInsensitive)) {
            i += 4; // times are shown on the 24-hour clock
        } else if (rest.startsWith(QLatin1String("A/P"), Qt::CaseInsensitive)) {
            i += 2;
        } else if (rest.startsWith(QStringView(u"上午/下午"))) {
            i += 4;
        } else if ((c == u'E' || c == u'e') && i + 1 < n &&
                   (code.at(i + 1) == u'+' || code.at(i + 1) == u'-') && section.items.size() &&
                   section.items.back().kind != Item::DateLetter) {
            Item e{Item::Exponent, code.at(i + 1)};
            i += 2;
            while (i < n && (code.at(i) == u'0' || code.at(i) == u'#' || code.at(i) == u'?')) {
                ++e.count;
                ++i;
            }
            --i;
            section.items.push_back(e);
        } else if (c == u'0' || c == u'#' || c == u'?') {
            section.items.push_back({Item::Digit, c});
        } else if (c == u'.') {
            section.items.push_back({Item::Point, c});
        } else if (c == u',') {
            section.items.push_back({Item::Comma, c});
        } else if (c == u'%') {
            section.items.push_back({Item::Percent, c});
        } else if (c == u'/') {
            section.items.push_back({Item::Slash, c});
        } else if (c == u'@') {
            section.items.push_back({Item::At, c});
        } else if (isDateLetter(c)) {
            section.items.push_back({Item::DateLetter, c.toLower()});
        } else {
            literal(c);
        }
    }

    // For an m: the nearest other date letter before and after it, found in one pass each way.
    const size_t count = section.items.size();
    auto letterOf = [&](size_t k) {
        const Item &item = section.items[k];
        return item.kind == Item::DateLetter || item.kind == Item::Elapsed ? item.text.at(0) : QChar();
    };
    std::vector<QChar> before(count), after(count);
    QChar seen;
    for (size_t k = 0; k < count; ++k) {
        before[k] = seen;
        if (!letterOf(k).isNull() && letterOf(k) != u'm')
            seen = letterOf(k);
    }
    seen = QChar();
    for (size_t k = count; k-- > 0;) {
        after[k] = seen;
        if (!letterOf(k).isNull() && letterOf(k) != u'm')
            seen = letterOf(k);
    }

    bool digits = false, dateLetters = false, at = false, general = false, slash = false;
    for (size_t k = 0; k < count; ++k) {
        const Item &item = section.items[k];
        digits |= item.kind == Item::Digit;
        at |= item.kind == Item::At;
        general |= item.kind == Item::General;
        slash |= item.kind == Item::Slash;
        if (item.kind == Item::Elapsed) {
            dateLetters = section.hasTime = section.elapsed = true;
            section.hasSeconds |= item.text == u's';
            continue;
        }
        if (item.kind != Item::DateLetter)
            continue;
        dateLetters = true;
        const QChar l = item.text.at(0);
        if (l == u'y' || l == u'd' || l == u'e' || l == u'g' || l == u'b') {
            section.hasDate = true;
        } else if (l == u'h') {
            section.hasTime = true;
        } else if (l == u's') {
            section.hasTime = section.hasSeconds = true;
        } else if (l == u'm') {
            // Minutes when an hour stands before or seconds after; a month otherwise.
            if (before[k] == u'h' || after[k] == u's')
                section.hasTime = true;
            else
                section.hasDate = true;
        }
    }
    if (dateLetters)
        section.kind = Section::Date;
    else if (digits && !slash)
        section.kind = Section::Number;
    else if (digits || general)
        section.kind = Section::General;
    else if (at)
        section.kind = Section::Text;
    else
        section.kind = Section::LiteralOnly;
    if (section.kind == Section::Number)
        placeNumber(section);
    return section;
}

QStringList splitSections(const QString &code)
{
    QStringList parts;
    QString current;
    bool quoted = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u'"')
            quoted = !quoted;
        if (!quoted && c == u'\\' && i + 1 < code.size()) {
            current += c;
            current += code.at(++i);
            continue;
        }
        if (!quoted && c == u';') {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

} // namespace

NumberFormat::NumberFormat(const QString &code)
{
    const bool general = code.isEmpty() || code.size() > kMaxCodeLength;
    for (const QString &part : splitSections(general ? QStringLiteral("General") : code))
        m_sections.push_back(parseSection(part));
    m_numericSections = int(std::count_if(m_sections.cbegin(), m_sections.cend(),
                                          [](const Section &s) { return s.kind != Section::Text; }));
}

bool NumberFormat::isDate() const
{
    return m_sections.front().kind == Section::Date;
}

QString NumberFormat::format(double value, bool date1904) const
{
    if (!std::isfinite(value))
        return QString();
    // Sections: positive;negative;zero;text. A negative section shows the value without its sign.
    const Section *section = &m_sections.front();
    bool sign = value < 0;
    const int numeric = m_numericSections;
    if (value < 0 && numeric >= 2) {
        section = &m_sections[1];
        sign = false;
    } else if (value == 0 && numeric >= 3) {
        section = &m_sections[2];
    }
    switch (section->kind) {
    case Section::Date:
        if (section->elapsed && !section->hasDate)
            return formatElapsed(*section, value);
        if (!section->hasDate) {
            if (value < 0)
                return generalNumber(value);
            const qint64 seconds = std::llround((value - std::floor(value)) * 86400.0) % 86400;
            QString time = QStringLiteral("%1:%2")
                               .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                               .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
            if (section->hasSeconds)
                time += QStringLiteral(":%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
            return time;
        }
        return dateText(value, date1904, section->hasTime);
    case Section::Number:
        return (sign ? QStringLiteral("-") : QString()) + formatNumber(*section, std::fabs(value));
    case Section::LiteralOnly: {
        QString text;
        for (const Item &item : section->items)
            text += item.text;
        return text;
    }
    case Section::Text:
    case Section::General:
        break;
    }
    return generalNumber(value < 0 && !sign ? -value : value);
}

// A duration: [h], [m] or [s] counts whole hours, minutes or seconds however many days they
// make, the letters after it count within the next larger unit, literals stay, as spreadsheet
// programs show it: [h]:mm:ss shows 1.5 days as 36:00:00.
QString NumberFormat::formatElapsed(const Section &section, double value) const
{
    const std::vector<Item> &items = section.items;
    const size_t n = items.size();
    // Decimals of a second: the zeros after a point that follows the seconds (at most 3).
    size_t fractionPoint = n;
    int decimals = 0;
    for (size_t k = 1; k < n && fractionPoint == n; ++k) {
        const Item &before = items[k - 1];
        if (items[k].kind == Item::Point && before.text == u's' &&
            (before.kind == Item::DateLetter || before.kind == Item::Elapsed)) {
            fractionPoint = k;
            for (size_t j = k + 1; j < n && items[j].kind == Item::Digit && decimals < 3; ++j)
                ++decimals;
        }
    }
    // Negative durations and ones beyond what a whole count of milliseconds holds: as numbers.
    if (value < 0 || value > 1e9)
        return generalNumber(value);
    qint64 unit = 1;
    for (int d = 0; d < decimals; ++d)
        unit *= 10;
    const qint64 ticks = std::llround(value * 86400.0 * double(unit));
    const qint64 seconds = ticks / unit, fraction = ticks % unit;
    auto number = [](qint64 v, int width) { return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')); };

    QString text;
    for (size_t k = 0; k < n; ++k) {
        const Item &item = items[k];
        switch (item.kind) {
        case Item::Elapsed: {
            const QChar l = item.text.at(0);
            text += number(l == u'h' ? seconds / 3600 : l == u'm' ? seconds / 60 : seconds, item.count);
            break;
        }
        case Item::DateLetter: {
            size_t run = 1; // hh is one field of two letters
            while (k + run < n && items[k + run].kind == Item::DateLetter && items[k + run].text == item.text)
                ++run;
            const QChar l = item.text.at(0);
            const int width = run >= 2 ? 2 : 1;
            if (l == u'h')
                text += number(seconds / 3600 % 24, width);
            else if (l == u'm')
                text += number(seconds / 60 % 60, width);
            else if (l == u's')
                text += number(seconds % 60, width);
            k += run - 1;
            break;
        }
        case Item::Point:
            text += u'.';
            if (k == fractionPoint && decimals > 0) {
                text += number(fraction, decimals);
                k += size_t(decimals);
            }
            break;
        case Item::Literal:
        case Item::Comma:
        case Item::Percent:
        case Item::Slash:
            text += item.text;
            break;
        default:
            break;
        }
    }
    return text;
}

QString NumberFormat::formatNumber(const Section &section, double value) const
{
    const std::vector<Item> &items = section.items;
    const int point = section.point, exponent = section.exponent;
    const std::vector<int> &intSlots = section.intSlots, &decSlots = section.decSlots;
    const bool grouping = section.grouping, literalInInteger = section.literalInInteger;
    const double original = value;
    for (int p = 0; p < section.percents; ++p)
        value *= 100;
    for (int s = 0; s < section.scale; ++s)
        value /= 1000;

    int exp = 0;
    const int decimals = int(decSlots.size());
    if (exponent >= 0 && value != 0) {
        const int intCount = std::max(1, int(intSlots.size()));
        exp = int(std::floor(std::log10(value)));
        const bool engineering = intCount > 1 && items[size_t(intSlots.front())].text == u'#';
        exp = engineering ? int(std::floor(double(exp) / intCount)) * intCount : exp - (intCount - 1);
        value /= std::pow(10.0, exp);
        if (QString::number(value, 'f', decimals).toDouble() >=
            std::pow(10.0, engineering ? intCount : intCount)) {
            value /= engineering ? std::pow(10.0, intCount) : 10.0;
            exp += engineering ? intCount : 1;
        }
    }
    if (!std::isfinite(value)) // beyond what a double holds once scaled
        return generalNumber(original);
    const QString fixed = fixedDigits(value, decimals);
    QString intDigits = fixed.section(u'.', 0, 0);
    QString decDigits = fixed.section(u'.', 1, 1);
    if (intDigits == u'0')
        intDigits.clear();

    // Integer digits fill the placeholders from the right; the leftmost takes what is left over.
    std::vector<QString> slotText(items.size());
    const int slotCount = int(intSlots.size());
    if (grouping && !literalInInteger) {
        QString digits = intDigits;
        const int zeros = int(std::count_if(intSlots.cbegin(), intSlots.cend(),
                                            [&](int k) { return items[size_t(k)].text == u'0'; }));
        while (digits.size() < zeros)
            digits.prepend(u'0');
        for (int at = int(digits.size()) - 3; at > 0; at -= 3)
            digits.insert(at, u',');
        if (slotCount)
            slotText[size_t(intSlots.front())] = digits;
        for (int s = 1; s < slotCount; ++s)
            slotText[size_t(intSlots[size_t(s)])] = QString();
    } else {
        for (int s = slotCount - 1, fromRight = 0; s >= 0; --s, ++fromRight) {
            const QString &placeholder = items[size_t(intSlots[size_t(s)])].text;
            QString text;
            if (fromRight < intDigits.size())
                text = intDigits.at(intDigits.size() - 1 - fromRight);
            else
                text = placeholder == u'0'   ? QStringLiteral("0")
                       : placeholder == u'?' ? QStringLiteral(" ")
                                             : QString();
            if (s == 0 && intDigits.size() > slotCount)
                text.prepend(intDigits.left(intDigits.size() - slotCount));
            slotText[size_t(intSlots[size_t(s)])] = text;
        }
    }
    // Decimals from the left; optional trailing zeros go.
    bool significant = false;
    for (int s = decimals - 1; s >= 0; --s) {
        const QString &placeholder = items[size_t(decSlots[size_t(s)])].text;
        const QChar digit = decDigits.at(s);
        if (!significant && digit == u'0' && placeholder != u'0')
            slotText[size_t(decSlots[size_t(s)])] = placeholder == u'?' ? QStringLiteral(" ") : QString();
        else {
            significant = true;
            slotText[size_t(decSlots[size_t(s)])] = digit;
        }
    }

    QString text;
    for (size_t k = 0; k < items.size(); ++k) {
        const Item &item = items[k];
        switch (item.kind) {
        case Item::Digit:
            if (exponent < 0 || int(k) < exponent)
                text += slotText[k];
            break;
        case Item::Point:
            if (int(k) == point)
                text += u'.';
            break;
        case Item::Exponent: {
            text += u'E';
            if (exp < 0)
                text += u'-';
            else if (item.text == u'+')
                text += u'+';
            text += QStringLiteral("%1").arg(std::abs(exp), item.count, 10, QLatin1Char('0'));
            break;
        }
        case Item::Percent:
            text += u'%';
            break;
        case Item::Literal:
            text += item.text;
            break;
        default:
            break;
        }
    }
    return text;
}

} // namespace sheets
