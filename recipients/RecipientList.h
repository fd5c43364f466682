#pragma once

// The list half of the recipient page: the grid over the recipient query with its row numbers and
// context menu, the grid's current row kept as the query's current row (both ways), and the
// counters under the grid.

#include "addressbook/RecipientChoice.h"

#include <QObject>

#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QMenu;
class RecipientGrid;
class RecipientTableModel;
namespace db {
class Dataset;
} // namespace db

class RecipientList : public QObject
{
    Q_OBJECT
public:
    // The recipient query's statement when no search is active.
    static constexpr const char *wholeList = "select * from inrxx";

    // Builds the grid, its menu and the counter line in pageBox; window owns the message boxes.
    RecipientList(QWidget *window, QWidget *pageBox, db::Dataset *query, QObject *parent = nullptr);

    // Counters under the grid: the current row's number, the rows listed, and how many are
    // selected when that is more than one.
    void setTotalCounter();
    void setPositionCounter();

    // Whether the rows selected are one recipient (or none) for an action that takes one; when
    // several are, says so (with their count) and returns false.
    bool oneRecipientChosen(recipientchoice::OneOnly action);
    int selectedCount() const;

    // The rows a batch may print instead of the whole book, by rowid in table order: the grid's
    // selected rows, and the rows of the current search (none when no search is active).
    std::vector<qint64> selectedRowIds() const;
    std::optional<std::vector<qint64>> searchRowIds() const;

    RecipientGrid *recipientGrid = nullptr;
    RecipientTableModel *model = nullptr;
    QLabel *totalCounter = nullptr;     // total counter
    QLabel *positionCounter = nullptr;  // position counter
    QLabel *selectionCounter = nullptr; // "选中 N 条记录。", shown for several rows
    QMenu *gridMenu = nullptr;

signals:
    // The grid menu's items; the page runs them as its buttons run.
    void addChosen();
    void modifyChosen();
    void deleteChosen();
    void searchChosen();
    void singlePrintChosen();
    void batchPrintChosen();

private:
    void buildGrid();
    void buildMenu();
    void buildCounters();
    void bindGridToDataset();
    void layoutCounters();
    // The counters and the log line of what is chosen, after any change of row or selection.
    void showChoice();

    QWidget *m_window;
    QWidget *m_pageBox;
    db::Dataset *m_query;
    bool m_syncing = false;
    bool m_removing = false; // between the dataset's rowAboutToBeRemoved and rowRemoved
    std::vector<std::pair<QLabel *, int>> m_counterLine; // the labels under the grid, design x
};
