#pragma once

// An Excel 97-2003 workbook (.xls: BIFF8 records in a compound document file) whose cells all hold
// text. Every text goes once into the workbook's shared string table, so a text that looks like a
// number (a postcode, a mobile number) stays text with its leading zeros. An empty text gets no
// cell: readers see an empty cell, and the table holds no empty string (which some refuse).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <stdexcept>
#include <vector>

class QIODevice;

// Input that the file format cannot hold: a full sheet, too many columns, a text longer than a
// cell takes, a bad sheet name.
class XlsError : public std::runtime_error
{
public:
    explicit XlsError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

class XlsWriter
{
public:
    static constexpr int kMaxRows = 65536;
    static constexpr int kMaxColumns = 256;
    static constexpr int kMaxTextLength = 32767;
    static constexpr int kMaxSheetNameLength = 31;

    // Starts a new sheet; the rows appended next go onto it. Throws XlsError for a name that is
    // empty, too long, already used or holds one of []:*?/\ .
    void addSheet(const QString &name);
    int sheetCount() const { return int(m_sheets.size()); }
    // Rows the current (last added) sheet holds.
    int rowCount() const;

    // Appends a row of texts to the current sheet; cell i goes to column i. Throws XlsError,
    // adding nothing, when there is no sheet, the sheet is full, the row has more than
    // kMaxColumns cells or a text is longer than kMaxTextLength.
    void appendRow(const QStringList &cells);
    void appendRow(const std::vector<QStringView> &cells);

    // Writes the whole file. Returns false when the device fails (see its errorString()). The
    // caller owns the device, so a checked save beside the target is its choice, not ours.
    bool write(QIODevice *device) const;

private:
    struct RowCells
    {
        quint16 count;    // cells written
        quint16 first;    // column of the first of them
        quint16 pastLast; // one past the column of the last of them
    };
    struct Sheet
    {
        QString name;
        QByteArray cells;               // LABELSST records
        std::vector<RowCells> rowCells; // cells of each row
        int rows = 0;
        int columns = 0;
    };

    // The Workbook stream in pieces: the globals, then each sheet's records.
    std::vector<QByteArray> workbookStream() const;

    // The string table: each text once, in the order of first use, its characters in one block,
    // found again through an open-addressing hash table of their indices.
    struct StringTable
    {
        std::vector<char16_t> chars;
        std::vector<quint32> begins{0}; // text i is chars[begins[i], begins[i + 1])
        std::vector<quint32> hashes;
        std::vector<quint32> places; // 0 for none, else index + 1
        quint32 indexOf(QStringView text);
        qsizetype size() const { return qsizetype(hashes.size()); }
        QStringView at(qsizetype i) const;
    };

    std::vector<Sheet> m_sheets;
    StringTable m_strings;
    quint32 m_cellCount = 0;
};
