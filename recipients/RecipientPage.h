#pragma once

// The recipient page of the main window, put together from its parts: the form (the add, modify
// and search panels), the list (the grid with its menu and the counters) and the transfer
// (export and import). The page runs every handler the same way and holds what acts on both
// form and list: delete, and following a server.

#include "addressbook/RecipientChoice.h"
#include "recipients/RecipientGrid.h"
#include "recipients/RecipientTransfer.h"

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class RecipientForm;
class RecipientList;
class RecipientTableModel;
namespace db {
class Connection;
class Dataset;
} // namespace db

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

    // Counters under the grid (see RecipientList).
    void setTotalCounter();
    void setPositionCounter();

    bool oneRecipientChosen(recipientchoice::OneOnly action);
    int selectedCount() const;

    // On a server: the list and the counters follow what other desks change, and the modify
    // panel's edits nobody typed in show the row as it is now.
    void setFollowing(bool following);

    // The rows a batch may print instead of the whole book (see RecipientList).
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

    // Runs a handler the way every button of the page runs: a failure is shown in the error box
    // and the grid, counters and panels show the file's rows again. The recipient bar's buttons
    // belong to the main window, which connects them through this.
    void handle(void (RecipientPage::*handler)());

    // The parts; the transfer's dialogs are replaceable in tests.
    RecipientForm *form = nullptr;
    RecipientList *list = nullptr;
    RecipientTransfer *transfer = nullptr;

    // The parts' controls, for the window and for tests.
    QGroupBox *searchPanel = nullptr;
    QGroupBox *modifyPanel = nullptr;
    QGroupBox *addPanel = nullptr;
    RecipientGrid *recipientGrid = nullptr;
    RecipientTableModel *model = nullptr;
    QLabel *totalCounter = nullptr;
    QLabel *positionCounter = nullptr;
    QLabel *selectionCounter = nullptr;
    QMenu *gridMenu = nullptr;
    std::vector<QLineEdit *> addEdits;
    std::vector<QLineEdit *> modifyEdits;
    QLineEdit *searchNameEdit = nullptr;
    QLineEdit *searchMobileEdit = nullptr;
    QToolButton *addConfirmButton = nullptr;
    QToolButton *modifyConfirmButton = nullptr;
    QToolButton *searchButton = nullptr;

signals:
    // The grid's menu asks for the print windows; the window that owns the page opens them.
    void singlePrintRequested();
    void batchPrintRequested();

private:
    void run(const std::function<void()> &action);

    QWidget *m_form;
    db::Dataset *m_query;
    std::function<void(BarButton)> m_clearBarHighlight;
};
