#pragma once

// What the tests of sheets/ share: everything a reader hands over, written down as text.

#include "sheets/RowSink.h"

#include <QString>

class QFileDevice;

namespace sheetstest {

// "sheet NAME" for each sheet (" (hidden)" behind a hidden one), then for each visible one
// "== NAME" and its rows as "NUMBER: cell | cell", counted from 1, with a note for each
// column whose formula has no saved result.
class Dump : public sheets::RowSink
{
public:
    QString text;

    void workbook(const std::vector<sheets::SheetInfo> &sheets) override;
    bool beginSheet(int index) override;
    bool row(const sheets::Row &row) override;
    bool progress(qint64, qint64) override { return true; }

private:
    std::vector<sheets::SheetInfo> m_sheets;
};

// For readSpreadsheet: a failed open or read, in the system's words.
QString fileFailure(const QString &action, const QFileDevice &file);

// For readSpreadsheet: no header names known.
bool noHeaders(const QString &);

} // namespace sheetstest
