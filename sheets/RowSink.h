#pragma once

// How spreadsheet readers hand over what they read: the workbook's sheets, then the rows of each
// visible sheet one by one, each cell as the text its spreadsheet program shows. A reader keeps no
// row once it has handed it over, so none holds a copy of every row.

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace sheets {

// The most a row can have in the formats read (Excel 2007 and later, LibreOffice 7.4 and later).
constexpr int kMaxColumns = 16384;
constexpr int kMaxRows = 1048576;
// Readers refuse a cell with more text than this: Excel holds at most 32,767 characters in one,
// so a longer text is a damaged or a crafted file (or a quote that was never closed).
constexpr int kMaxCellText = 1000000;

struct SheetInfo
{
    QString name;
    bool hidden = false; // hidden or "very hidden": its rows are not delivered
};

struct Row
{
    int number = 0;    // from 0, counting empty rows too
    QStringList cells; // cell i is column i; the row ends at its last non-empty cell
    // Columns holding a formula whose result the file does not hold (the writing program did
    // not compute it); their cells are empty.
    QList<int> uncalculated;
};

class RowSink
{
public:
    virtual ~RowSink() = default;
    // Once, before any rows: every worksheet in the workbook's order (a text file is one).
    virtual void workbook(const std::vector<SheetInfo> &sheets) = 0;
    // The rows of visible sheet index (into the list above) follow. Returning false stops reading.
    virtual bool beginSheet(int index) = 0;
    // Rows come in ascending order; rows without any cell are left out. False stops reading.
    virtual bool row(const Row &row) = 0;
    // Now and then: how far reading has come. False stops reading.
    virtual bool progress(qint64 done, qint64 total) = 0;
    // How many columns from the left the rows to come need: a reader may leave the cells
    // further right out of them. Asked before each row.
    virtual int columnsWanted() const { return kMaxColumns; }
};

} // namespace sheets
