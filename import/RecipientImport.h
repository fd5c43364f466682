#pragma once

// Adding recipients from a spreadsheet (.xls, .xlsx, .ods, .csv) to the address book. prepare()
// reads the file as a stream and checks every row as the add panel checks a new recipient, and
// against the book for duplicates; the accepted rows wait in a temporary file, so memory stays
// small however long the list. Nothing is written to the book until commit(), which adds them in
// one transaction after the existing ones, in file order, or nothing at all.

#include <QString>
#include <QStringList>

#include <QTemporaryFile>

#include <functional>
#include <memory>
#include <vector>

namespace db {
class Connection;
}

// The recipient column a header cell names: its index in db::recipientColumns(), or -1.
// The seven column names match exactly; 姓名, 收件人, 联系人, 地址, 手机, 电话, 邮编, 公司, 单位,
// 公司/单位 and 备注 match too. Blanks around the header text do not count.
int recipientColumnOfHeader(const QString &header);

class RecipientImport
{
public:
    // A row that is not added: where it is ("第 5 行", or with the sheet's name when the
    // workbook has several) and why.
    struct SkippedRow
    {
        QString where;
        QString reason;
    };

    enum class Outcome { Added, Cancelled, Failed };

    // Called now and then while reading (done and total in thousandths of the file) or writing
    // (rows); returning false cancels: nothing is written.
    using Progress = std::function<bool(int done, int total)>;

    // The skipped rows listed each (more are only counted).
    static constexpr int kListedRows = 1000;

    // Reads path and checks its rows against the book on connection (opened if closed).
    // Nothing is written. error() tells why nothing can be imported, if so.
    void prepare(const QString &path, db::Connection &connection, const Progress &progress = {});
    bool cancelled() const { return m_cancelled; }

    QString error() const { return m_error; }
    // How many rows commit() will add.
    int rowCount() const { return m_rowCount; }
    // The first kListedRows rows with errors, and duplicates.
    const std::vector<SkippedRow> &invalidRows() const { return m_invalid; }
    const std::vector<SkippedRow> &duplicateRows() const { return m_duplicates; }
    int invalidCount() const { return m_invalidCount; }
    int duplicateCount() const { return m_duplicateCount; }
    // Sheets that hold cells but no header row with the recipient columns.
    const QStringList &ignoredSheets() const { return m_ignoredSheets; }
    // Hidden sheets: not read.
    const QStringList &hiddenSheets() const { return m_hiddenSheets; }

    // Before anything is written: how many rows will be added, how many duplicates and rows
    // with errors are skipped, which hidden sheets were left out.
    QString summary() const;
    // The skipped rows for the summary box, one a line: those with errors, then the duplicates,
    // each with where it is and why. Past limit lines the rest are counted ("…… 另有 N 行").
    QString skippedList(int limit) const;

    // Adds the accepted rows in one transaction. On Cancelled or Failed the book is as it was; on
    // Failed, failure() says why (also when one of them has come into the book since prepare()).
    Outcome commit(db::Connection &connection, const Progress &progress = {});
    QString failure() const { return m_failure; }

private:
    class Pass;
    friend class Pass;

    QString m_error;
    QString m_failure;
    QString m_note;
    bool m_cancelled = false;
    int m_rowCount = 0;
    int m_invalidCount = 0;
    int m_duplicateCount = 0;
    std::shared_ptr<QTemporaryFile> m_spool; // the accepted rows, written by prepare()
    std::vector<SkippedRow> m_invalid;
    std::vector<SkippedRow> m_duplicates;
    QStringList m_ignoredSheets;
    QStringList m_hiddenSheets;
};
