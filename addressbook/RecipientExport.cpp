#include "addressbook/RecipientExport.h"

#include "data/CheckedSaveFile.h"
#include "data/Database.h"
#include "sheets/XlsWriter.h"
#include "sheets/XlsxWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>

namespace {

// The rows of the dataset from the first, with the header again at the top of every sheet.
// Book is XlsWriter or XlsxWriter; startSheet(book) adds the next sheet.
template <typename Book, typename StartSheet>
void writeRows(db::Dataset &dataset, Book &book, int maxRows, const StartSheet &startSheet,
               const ExportProgress &progress)
{
    dataset.first();
    const QStringList header = dataset.fieldNames();
    const int total = dataset.recordCount();
    auto headedSheet = [&] {
        startSheet(book, header.size());
        book.appendRow(header);
    };
    headedSheet();
    // The cells are views of the dataset's texts: no copy per cell.
    std::vector<QStringView> cells(size_t(header.size()));
    int done = 0;
    while (!dataset.eof()) {
        if (book.rowCount() == maxRows)
            headedSheet();
        const int row = dataset.currentRow();
        bool fits = true;
        for (size_t c = 0; c < cells.size(); ++c) {
            cells[c] = dataset.valueView(row, int(c));
            fits = fits && cells[c].size() <= db::kMaxFieldLength;
        }
        // A value written by another program may not fit a cell: named by its recipient and
        // field, not by a cell of the sheet.
        if (!fits) {
            QStringList values;
            for (const QStringView cell : cells)
                values << cell.toString();
            throw XlsError(db::overLongField(dataset.table(), header, values) +
                           QStringLiteral("，无法导出。请先在修改页缩短它"));
        }
        book.appendRow(cells);
        if (progress && ++done % 4096 == 0)
            progress(done, total);
        dataset.next();
    }
    if (progress)
        progress(total, total);
}

void writeXls(db::Dataset &dataset, const QString &path, const ExportProgress &progress)
{
    XlsWriter book;
    auto startSheet = [](XlsWriter &b, int) {
        b.addSheet(QStringLiteral("Sheet%1").arg(b.sheetCount() + 1));
    };
    writeRows(dataset, book, XlsWriter::kMaxRows, startSheet, progress);
    // Two empty sheets follow the data, as in a new Excel 97-2003 workbook.
    for (int i = 0; i < 2; ++i)
        startSheet(book, 0);
    files::saveChecked(path, [&book](QIODevice *device) { book.write(device); });
}

// libxlsxwriter writes to a path of its own: the temporary file beside the target, which
// replaces the target only when the library reported success and the file ends as a zip ends.
void writeXlsx(db::Dataset &dataset, const QString &path, const ExportProgress &progress)
{
    files::CheckedSaveFile file(path);
    file.create();
    {
        XlsxWriter book(file.temporaryPath());
        auto startSheet = [](XlsxWriter &b, int columns) {
            b.addSheet(QStringLiteral("Sheet%1").arg(b.sheetCount() + 1), columns);
        };
        try {
            writeRows(dataset, book, XlsxWriter::kMaxRows, startSheet, progress);
        } catch (const XlsxWriteError &e) {
            throw files::FileError(QStringLiteral("写入"), file.target(), e.systemError(), e.message());
        }
        if (!book.close())
            throw files::FileError(QStringLiteral("写入"), file.target(), book.systemError(),
                                   book.errorString());
    }
    file.sync();
    // The end of central directory record: 22 bytes and no archive comment.
    if (!file.tail(22).startsWith(QByteArray("PK\x05\x06", 4)))
        throw files::FileError(QStringLiteral("写完"), file.target(), 0,
                               QStringLiteral("写出的 .xlsx 文件不完整：没有 zip 文件的结尾"));
    file.commit();
}

} // namespace

QString exportDataset(db::Dataset &dataset, const QString &path, const ExportProgress &progress)
{
    return exportDataset(dataset, path, ExportFormat::Xls, progress);
}

QString exportDataset(db::Dataset &dataset, const QString &path, ExportFormat format,
                      const ExportProgress &progress)
{
    // The export never writes over the database it reads from.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (!target.isEmpty() && dataset.connection() &&
        target == QFileInfo(dataset.connection()->path()).canonicalFilePath())
        return QStringLiteral("不能把导出文件写到数据库文件上: %1").arg(QDir::toNativeSeparators(path));

    // The walk moves the current row once per row. A grid bound to the dataset would follow every
    // move, which costs far more than the export, so observers hear only of the row the walk ends
    // on: the last one.
    struct Announce
    {
        db::Dataset &dataset;
        ~Announce() { emit dataset.currentChanged(dataset.currentRow()); }
    } announce{dataset};
    const QSignalBlocker quiet(dataset);

    try {
        switch (format) {
        case ExportFormat::Xls:
            writeXls(dataset, path, progress);
            break;
        case ExportFormat::Xlsx:
            writeXlsx(dataset, path, progress);
            break;
        }
        return QString();
    } catch (const files::FileError &e) {
        return e.message();
    } catch (const XlsError &e) {
        return e.message();
    } catch (const db::DbError &e) {
        return e.message();
    }
}
