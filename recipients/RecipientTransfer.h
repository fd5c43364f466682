#pragma once

// The recipient bar's 导 出 and 导 入: the file dialogs, the import's summary box, the progress
// boxes, and the messages that say how it went.

#include <QObject>
#include <QString>

#include <functional>

class RecipientImport;
class RecipientList;
namespace db {
class Connection;
class Dataset;
} // namespace db

class RecipientTransfer : public QObject
{
    Q_OBJECT
public:
    // window owns the dialogs; the list's query is what is exported and read again after an import.
    RecipientTransfer(QWidget *window, db::Connection *connection, db::Dataset *query, RecipientList *list,
                      QObject *parent = nullptr);

    void exportRecipients(); // 导 出
    void importRecipients(); // 导 入

    // The export's save dialog: the chosen name (empty when cancelled) and the file type chosen
    // with it, .xls unless the user picked .xlsx.
    struct ExportChoice
    {
        QString fileName;
        bool xlsx = false;
    };
    std::function<ExportChoice(QWidget *owner)> chooseExportFile;
    // The import's open dialog (.xls, .csv, all files); an empty text when cancelled.
    std::function<QString(QWidget *owner)> chooseImportFile;
    // The summary box before anything is written, with "导入" and "取消": true to import.
    // When nothing can be imported it only says why (with "关闭") and returns false.
    std::function<bool(QWidget *owner, const RecipientImport &import)> confirmImport;

private:
    QWidget *m_window;
    db::Connection *m_connection;
    db::Dataset *m_query;
    RecipientList *m_list;
};
