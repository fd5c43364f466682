#pragma once

// The text a spreadsheet shows for a number under a number format code (the format language
// shared by Excel, LibreOffice and Gnumeric). What an address list needs is exact: digits with
// their zeros ("000000" shows 10020 as 010020), grouping, decimals, percent, literals; dates and
// times come out as yyyy-mm-dd and hh:mm(:ss) whatever the format's own order, so a date
// compares the same from every file. Elapsed times ([h]:mm:ss) are durations, not times of day,
// and show as the format writes them (36 hours as 36:00:00). Fractions fall back to the General
// format.

#include <QString>

#include <vector>

namespace sheets {

// The General format: whole numbers as plain digits (a mobile number is far beyond what an int
// holds), others to the 15 significant digits a spreadsheet keeps, never with an exponent.
QString generalNumber(double value);

// The code of a built-in format id (Excel's 0-49 and the Chinese date and time ids), or an empty
// string for an id that is not built in.
QString builtInFormat(int id);

// A date serial number (days since 1899-12-30, or since 1904-01-01) as yyyy-mm-dd, with
// " hh:mm:ss" when it has a time of day and withTime is set.
QString dateText(double serial, bool date1904, bool withTime);

class NumberFormat
{
public:
    // Codes longer than a spreadsheet program lets one write show numbers in the General format.
    static constexpr int kMaxCodeLength = 255;

    explicit NumberFormat(const QString &code = QString());

    QString format(double value, bool date1904) const;
    bool isDate() const;

    struct Item
    {
        enum Kind { Literal, Digit, Point, Comma, Percent, Exponent, Slash, At, DateLetter, Elapsed, General } kind;
        QString text;  // the literal, the placeholder (0 # ?), the date letter, or the exponent's sign
        int count = 0; // exponent digits; letters of an elapsed time ([hh] is 2)
    };
    struct Section
    {
        enum Kind { Number, Date, Text, General, LiteralOnly } kind = General;
        std::vector<Item> items;
        bool hasDate = false, hasTime = false, hasSeconds = false, elapsed = false;
        // Where a number's parts are, found once: the decimal point, the exponent, the integer
        // and decimal placeholders, thousands grouping, a literal between integer digits
        // (000-0000), thousands divided off by trailing commas, percent signs.
        int point = -1, exponent = -1;
        std::vector<int> intSlots, decSlots;
        bool grouping = false, literalInInteger = false;
        int scale = 0, percents = 0;
    };

private:
    QString formatNumber(const Section &section, double value) const;
    QString formatElapsed(const Section &section, double value) const;

    std::vector<Section> m_sections;
    int m_numericSections = 0;
};

} // namespace sheets
