#pragma once

// The recipient page of the main window: the add, modify and search panels, the recipient grid
// with its row numbers and context menu, the record counters, and the operations of the
// recipient bar (add, modify, delete, search, export, import).

#include "addressbook/RecipientChoice.h"
#include "data/RecordEdits.h"

#include <QObject>
#include <QTableView>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class RecipientImport;
class RecipientTableModel;
class BevelPanel;
namespace db {
class Connection;
class Dataset;
} // namespace db

// The grid: read-only, whole-row selection, resizable and movable columns, sort markers that
// only toggle, and a find dialog on Ctrl+F. The current row is always a selected row: every key
// that moves it (Ctrl held or not, typing to search) selects it alone, Shift extends, and a
// Ctrl-click that takes the current row out of the selection moves the current row into it.
class RecipientGrid : public QTableView
{
    Q_OBJECT
public:
    explicit RecipientGrid(QWidget *parent = nullptr);
    // Finds text in the rows after the current one (wrapping) and moves there.
    bool findNext(const QString &text);
    void openFindDialog();
    void keyboardSearch(const QString &search) override;

signals:
    // A left click on a data cell (not a keyboard move).
    void cellClicked();
    // Enter on a row: the keyboard's double-click.
    void rowActivated();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;

private:
    // The current row alone selected when it was moved to a row outside the selection.
    void selectCurrentRow();
    // After a click or Ctrl+Space: the current row into the selection, or the selection onto it.
    void settleAfterClick();
    QString m_lastFind;
};

class RecipientPage : public QObject
{
    Q_OBJECT
public:
    // The buttons of the recipient bar whose hover highlight the page clears itself.
    enum class BarButton { Delete, Import };
    // What the page works in and on; the window that owns it hands these over.
    struct Parts
    {
        QWidget *window = nullptr;  // owner of the page's boxes and dialogs
        QWidget *pageBox = nullptr; // where the panels and the grid are built
        db::Connection *connection = nullptr;
        db::Dataset *recipientQuery = nullptr;
        // Resets the hover highlight of a bar button after it was used.
        std::function<void(BarButton)> clearBarHighlight;
    };
    explicit RecipientPage(const Parts &parts, QObject *parent = nullptr);

    // Another book was opened: the add panel, and the modify panel empty (its row was of the
    // book before).
    void startOver();

    // Panel switching.
    void showAddPanel();
    void showModifyPanel();
    void showSearchPanel();

    // The page's controls in the order Tab visits them: each panel's edits and its button, then
    // the grid.
    std::vector<QWidget *> focusOrder() const;
    // Puts the keyboard in the first edit of the panel shown.
    void focusFirstEdit();

    // Counters under the grid: the current row's number, the rows listed, and how many are
    // selected when that is more than one.
    void setTotalCounter();
    void setPositionCounter();

    // Whether the rows selected are one recipient (or none) for an action that takes one; when
    // several are, says so (with their count) and returns false.
    bool oneRecipientChosen(recipientchoice::OneOnly action);
    int selectedCount() const;

    // On a server: the list and the counters follow what other desks change, and the modify
    // panel's edits nobody typed in show the row as it is now.
    void setFollowing(bool following);

    // The rows a batch may print instead of the whole book, by rowid in table order: the grid's
    // selected rows, and the rows of the current search (none when no search is active).
    std::vector<qint64> selectedRowIds() const;
    std::optional<std::vector<qint64>> searchRowIds() const;

    // Handlers of the bar, the panels, the grid and its menu.
    void startAdding();           // 添 加
    void startModifying();        // 修 改
    void deleteRecipient();       // 删 除
    void startSearching();        // 查 询
    void exportRecipients();      // 导 出
    void importRecipients();      // 导 入
    void addRecipient();          // add panel 确 定
    void saveModifiedRecipient(); // modify panel 确 定
    void searchRecipients();      // search panel 查 询
    void gridDoubleClicked();
    void gridCellClicked();

    // The delete question (the text names the recipient; "删 除" and "取 消", 取 消 the default);
    // replaceable in tests.
    std::function<bool(QWidget *owner, const QString &question)> confirmDelete;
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

    QGroupBox *searchPanel = nullptr; // search panel
    QGroupBox *modifyPanel = nullptr; // modify panel
    QGroupBox *addPanel = nullptr;    // add panel
    RecipientGrid *recipientGrid = nullptr;
    RecipientTableModel *model = nullptr;
    QLabel *totalCounter = nullptr;    // total counter
    QLabel *positionCounter = nullptr; // position counter
    QLabel *selectionCounter = nullptr; // "选中 N 条记录。", shown for several rows
    QMenu *gridMenu = nullptr;

    // Add panel edits, modify panel edits (both in column order) and the search edits.
    std::vector<QLineEdit *> addEdits;
    std::vector<QLineEdit *> modifyEdits;
    QLineEdit *searchNameEdit = nullptr;
    QLineEdit *searchMobileEdit = nullptr;
    QToolButton *addConfirmButton = nullptr;
    QToolButton *modifyConfirmButton = nullptr;
    QToolButton *searchButton = nullptr;

    // Runs a handler the way every button of the page runs: a failure is shown in the error box
    // and the grid, counters and panels show the file's rows again. The recipient bar's buttons
    // belong to the main window, which connects them through this.
    void handle(void (RecipientPage::*handler)());

signals:
    // The grid's menu asks for the print windows; the window that owns the page opens them.
    void singlePrintRequested();
    void batchPrintRequested();

private:
    QGroupBox *buildPanel(const char *name, const QString &caption);
    std::vector<QLineEdit *> buildEdits(QGroupBox *panel, const char *const names[7], bool requiredMarks);
    void buildGrid();
    void buildMenu();
    void bindGridToDataset();
    bool loadModifyPanel(); // false when several rows are selected
    void emptyModifyPanel();
    void run(const std::function<void()> &action);
    void layoutCounters();
    // The counters and the log line of what is chosen, after any change of row or selection.
    void showChoice();

    QWidget *m_form;
    db::Connection *m_connection;
    db::Dataset *m_query;
    std::function<void(BarButton)> m_clearBarHighlight;
    QWidget *m_pageBox;
    void followModifiedRow();
    QStringList rowValues(int row) const;

    // The row loaded into the modify panel (its key: the row "确 定" writes) and what was typed.
    db::RecordEdits m_modifyEdits{7};
    bool m_following = false;
    int m_ownWrite = 0; // the page's own write: not a change from elsewhere
    bool m_syncing = false;
    bool m_removing = false; // between the dataset's rowAboutToBeRemoved and rowRemoved
    std::vector<std::pair<QLabel *, int>> m_counterLine; // the labels under the grid, design x
};
