#include "recipients/RecipientTransfer.h"

#include "addressbook/RecipientChoice.h"
#include "addressbook/RecipientExport.h"
#include "data/Database.h"
#include "data/FailureText.h"
#include "import/RecipientImport.h"
#include "recipients/RecipientList.h"
#include "widgets/Messages.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

RecipientTransfer::ExportChoice askExportFile(QWidget *owner)
{
    // The dialog offers the last name and file type of the program's run again; no default
    // suffix (the export appends its own), no overwrite question. .xls comes first.
    static QString lastName;
    static QString lastFilter;
    const QString xls = QStringLiteral("Excel 97-2003 工作簿 (*.xls)");
    const QString xlsx = QStringLiteral("Excel 工作簿 (*.xlsx)");
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilters({xls, xlsx});
    dialog.selectNameFilter(lastFilter.isEmpty() ? xls : lastFilter);
    // Qt's own dialog leaves its file type box out of the Tab chain: Alt+T reaches it.
    auto *typeLabel = dialog.findChild<QLabel *>(QStringLiteral("fileTypeLabel"));
    auto *typeBox = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    if (typeLabel && typeBox) {
        typeLabel->setText(QStringLiteral("文件类型(&T)："));
        typeLabel->setBuddy(typeBox);
    }
    if (!lastName.isEmpty())
        dialog.selectFile(lastName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return RecipientTransfer::ExportChoice();
    lastName = dialog.selectedFiles().first();
    lastFilter = dialog.selectedNameFilter();
    return RecipientTransfer::ExportChoice{lastName, lastFilter == xlsx};
}

QString askImportFile(QWidget *owner)
{
    static QString lastFolder;
    const QString chosen = QFileDialog::getOpenFileName(
        owner, QStringLiteral("导入收件人"), lastFolder,
        QStringLiteral("表格文件 (*.xls *.xlsx *.ods *.csv *.txt *.XLS *.XLSX *.ODS *.CSV);;所有文件 (*)"));
    if (!chosen.isEmpty())
        lastFolder = QFileInfo(chosen).absolutePath();
    return chosen;
}

bool askImportSummary(QWidget *owner, const RecipientImport &import)
{
    const bool canImport = import.error().isEmpty();
    QDialog box(owner);
    box.setObjectName(QStringLiteral("importSummary"));
    box.setWindowTitle(QStringLiteral("导 入"));
    box.setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(&box);
    QString headline = canImport ? import.summary() : QStringLiteral("无法导入：%1。").arg(import.error());
    if (!canImport && (!import.invalidRows().empty() || !import.duplicateRows().empty()))
        headline += QLatin1Char('\n') + import.summary();
    if (!import.ignoredSheets().isEmpty())
        headline += QStringLiteral("\n没有列名行、未读取的工作表：%1")
                        .arg(import.ignoredSheets().join(QStringLiteral("、")));
    if (canImport)
        headline += QStringLiteral("\n\n新的收件人加在现有收件人之后。要导入吗？");
    auto *text = new QLabel(headline, &box);
    text->setObjectName(QStringLiteral("importSummaryText"));
    text->setWordWrap(true);
    layout->addWidget(text);
    const QString skipped = import.skippedList(1000);
    if (!skipped.isEmpty()) {
        layout->addWidget(new QLabel(QStringLiteral("跳过的行："), &box));
        auto *list = new QPlainTextEdit(skipped, &box);
        list->setObjectName(QStringLiteral("importSkippedRows"));
        list->setReadOnly(true);
        list->setLineWrapMode(QPlainTextEdit::NoWrap);
        // Wide enough for the usual reasons, yet small enough that the box fits a 1024-pixel
        // screen at double scale (the list scrolls).
        list->setMinimumSize(200, 80);
        layout->addWidget(list);
    }
    auto *buttons = new QDialogButtonBox(&box);
    if (canImport) {
        QPushButton *yes = buttons->addButton(QStringLiteral("导入"), QDialogButtonBox::AcceptRole);
        yes->setObjectName(QStringLiteral("importConfirm"));
        yes->setDefault(true);
        buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)
            ->setObjectName(QStringLiteral("importCancel"));
    } else {
        buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole)
            ->setObjectName(QStringLiteral("importCancel"));
    }
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(buttons);
    if (!skipped.isEmpty())
        box.resize(QSize(560, 360).expandedTo(box.sizeHint()));
    return box.exec() == QDialog::Accepted && canImport;
}

} // namespace

RecipientTransfer::RecipientTransfer(QWidget *window, db::Connection *connection, db::Dataset *query,
                                     RecipientList *list, QObject *parent)
    : QObject(parent), m_window(window), m_connection(connection), m_query(query), m_list(list)
{
    chooseExportFile = askExportFile;
    chooseImportFile = askImportFile;
    confirmImport = askImportSummary;
}

void RecipientTransfer::exportRecipients()
{
    const ExportChoice chosen = chooseExportFile(m_window);
    if (chosen.fileName.isEmpty())
        return;
    // ".xls" is always appended, whatever the name already ends in, as the program always did;
    // ".xlsx" only when the name does not end in it already.
    QString fileName = chosen.fileName;
    if (!chosen.xlsx)
        fileName += QStringLiteral(".xls");
    else if (!fileName.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        fileName += QStringLiteral(".xlsx");
    QProgressDialog progress(QStringLiteral("正在导出收件人信息……"), QString(), 0, 100, m_window);
    progress.setWindowTitle(QStringLiteral("导 出"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setValue(0);
    const ExportFormat format = chosen.xlsx ? ExportFormat::Xlsx : ExportFormat::Xls;
    db::Dataset &q = *m_query;
    const bool searchResult = m_list->searchRowIds().has_value();
    const int rows = q.isActive() ? q.recordCount() : 0;
    // The export walks every row; the clerk's recipient stays the current one afterwards.
    const qint64 chosenRow = q.isActive() && q.currentRow() >= 0 ? q.rowId(q.currentRow()) : -1;
    const QString error = exportDataset(q, fileName, format, [&progress](int done, int all) {
        progress.setValue(all > 0 ? int(qint64(done) * 100 / all) : 100);
    });
    progress.reset();
    if (chosenRow >= 0 && q.isActive() && q.rowOfRowId(chosenRow) >= 0)
        q.setCurrentRow(q.rowOfRowId(chosenRow));
    if (!error.isEmpty()) {
        // Nothing was written: the file is renamed into place only when complete.
        messages::showError(m_window, failures::withReason(QStringLiteral("数据导出失败，请重试！"),
                                                           failures::writeText(QStringLiteral("写入导出文件"),
                                                                               fileName, error)));
        return;
    }
    messages::show(m_window, recipientchoice::exportDone(rows, searchResult));
}

void RecipientTransfer::importRecipients()
{
    const QString path = chooseImportFile(m_window);
    if (path.isEmpty())
        return;
    RecipientImport import;
    {
        // Reading a long file takes a while: it can be cancelled like the writing.
        QProgressDialog reading(QStringLiteral("正在读取文件……"), QStringLiteral("取消"), 0, 1000, m_window);
        reading.setObjectName(QStringLiteral("importReading"));
        reading.setWindowTitle(QStringLiteral("导 入"));
        reading.setWindowModality(Qt::WindowModal);
        reading.setMinimumDuration(500);
        reading.setValue(0);
        const auto readingGoesOn = [&reading](int done, int) {
            reading.setValue(done);
            return !reading.wasCanceled();
        };
        import.prepare(path, *m_connection, readingGoesOn);
        reading.reset();
    }
    if (import.cancelled()) {
        messages::show(m_window, QStringLiteral("导入已取消，通讯录没有改动。"));
        return;
    }
    const bool readable =
        import.error().isEmpty() || !import.invalidRows().empty() || !import.duplicateRows().empty();
    if (!readable) {
        // Nothing in the file to list: the reason alone.
        messages::showError(m_window, failures::withReason(QStringLiteral("无法导入收件人，通讯录没有改动。"),
                                                           import.error()));
        return;
    }
    if (!confirmImport(m_window, import))
        return;

    const int total = import.rowCount();
    QProgressDialog progress(QStringLiteral("正在导入收件人……"), QStringLiteral("取消"), 0, total, m_window);
    progress.setObjectName(QStringLiteral("importProgress"));
    progress.setWindowTitle(QStringLiteral("导 入"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setValue(0);
    const RecipientImport::Outcome outcome = import.commit(*m_connection, [&progress](int done, int) {
        progress.setValue(done);
        return !progress.wasCanceled();
    });
    progress.reset();

    if (outcome == RecipientImport::Outcome::Added) {
        // The whole list again, standing on the last row added.
        db::Dataset &q = (*m_query);
        q.requery(QString::fromLatin1(RecipientList::wholeList));
        q.last();
    }
    m_list->setTotalCounter();
    m_list->setPositionCounter();
    switch (outcome) {
    case RecipientImport::Outcome::Added:
        messages::show(m_window, QStringLiteral("成功导入 %1 个收件人！").arg(total));
        break;
    case RecipientImport::Outcome::Cancelled:
        messages::show(m_window, QStringLiteral("导入已取消，通讯录没有改动。"));
        break;
    case RecipientImport::Outcome::Failed:
        messages::showError(
            m_window, failures::withReason(QStringLiteral("导入失败，通讯录没有改动！"), import.failure()));
        break;
    }
}
