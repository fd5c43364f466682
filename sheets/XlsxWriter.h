#pragma once

// An Excel 2007+ workbook (.xlsx) whose cells all hold text, written with libxlsxwriter. Rows go
// out as they are appended (libxlsxwriter's constant-memory mode), so a book of any size takes
// little memory. Every column is formatted as text ("@"), so a postcode or a mobile number stays
// text with its leading zeros, also when a user types into the column later. Empty texts get no
// cell.

#include "sheets/XlsWriter.h"

#include <QString>
#include <QStringList>

#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// The system failed a write; systemError() is its errno.
class XlsxWriteError : public XlsError
{
public:
    XlsxWriteError(const QString &message, int systemError) : XlsError(message), m_systemError(systemError) {}
    int systemError() const { return m_systemError; }

private:
    int m_systemError;
};

class XlsxWriter
{
public:
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;
    static constexpr int kMaxTextLength = 32767;

    // The workbook is written to path by close(); nothing touches path before that.
    explicit XlsxWriter(const QString &path);
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter &) = delete;
    XlsxWriter &operator=(const XlsxWriter &) = delete;

    // Starts a new sheet of `columns` text columns. Throws XlsError for a name that is empty,
    // too long, already used or holds one of []:*?/\ .
    void addSheet(const QString &name, int columns);
    int sheetCount() const { return m_sheetCount; }
    // Rows the current sheet holds.
    int rowCount() const { return m_rows; }

    // Appends a row of texts to the current sheet. Throws XlsError when there is no sheet, the
    // sheet is full, the row has more cells than the sheet's columns or a text is too long, and
    // XlsxWriteError when the rows' temporary file could not be written.
    void appendRow(const QStringList &cells);
    void appendRow(const std::vector<QStringView> &cells);

    // Writes the file. Returns false when that failed; errorString() says why, systemError()
    // gives the errno behind it when the system gave one (a full disk), else 0.
    bool close();
    QString errorString() const { return m_error; }
    int systemError() const { return m_errno; }

private:
    void check(int lxwError, int row, int column);

    QByteArray m_path;
    QByteArray m_folder; // for the temporary files
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_text = nullptr;
    std::vector<int> m_rowsWithCells; // of each sheet: libxlsxwriter writes no empty rows
    int m_sheetCount = 0;
    int m_rows = 0;
    int m_columns = 0;
    QString m_error;
    int m_errno = 0;
};
