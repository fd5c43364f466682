#include "recipients/RecipientGrid.h"

#include "addressbook/RecipientChoice.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

RecipientGrid::RecipientGrid(QWidget *parent) : QTableView(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be chosen for a batch (Ctrl-, Shift-click, Ctrl+A); modify, delete and the
    // counters act on the current row only.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSortingEnabled(false);
    setWordWrap(false);
    // Tab leaves the grid for the next control instead of moving from cell to cell.
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView *h = horizontalHeader();
    h->setSectionsMovable(true);
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setHighlightSections(false);
    h->setDefaultAlignment(Qt::AlignCenter);
    h->setFixedHeight(20);
    // A click on a title toggles its sort marker only; rows keep the query's order.
    h->setSectionsClickable(true);
    h->setSortIndicatorShown(true);
    h->setSortIndicator(-1, Qt::AscendingOrder);
}

void RecipientGrid::mousePressEvent(QMouseEvent *event)
{
    QTableView::mousePressEvent(event);
    settleAfterClick();
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        emit cellClicked();
}

void RecipientGrid::mouseReleaseEvent(QMouseEvent *event)
{
    QTableView::mouseReleaseEvent(event);
    settleAfterClick();
}

void RecipientGrid::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Find)) {
        openFindDialog();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        emit rowActivated();
        return;
    }
    QTableView::keyPressEvent(event);
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select)
        settleAfterClick(); // Ctrl+Space adds or takes away a row, as a Ctrl-click does
    else if (!(event->modifiers() & Qt::ShiftModifier))
        selectCurrentRow();
}

void RecipientGrid::keyboardSearch(const QString &search)
{
    // Qt moves only the current row here and leaves the highlight behind.
    QTableView::keyboardSearch(search);
    selectCurrentRow();
}

QItemSelectionModel::SelectionFlags RecipientGrid::selectionCommand(const QModelIndex &index,
                                                                    const QEvent *event) const
{
    // Under Ctrl, Qt's extended selection moves the current row without the highlight (Ctrl+End,
    // Ctrl+Down): the row the buttons act on would not be the one shown. A key that moves selects
    // the row it moves to; Shift still extends and Ctrl+Space still adds or takes away a row.
    if (event && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (!(key->modifiers() & Qt::ShiftModifier) && key->key() != Qt::Key_Space &&
            key->key() != Qt::Key_Select)
            return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    }
    return QTableView::selectionCommand(index, event);
}

void RecipientGrid::selectCurrentRow()
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && !selectionModel()->isRowSelected(current.row(), {}))
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void RecipientGrid::settleAfterClick()
{
    QItemSelectionModel *selection = selectionModel();
    const QModelIndex current = currentIndex();
    if (!selection || !current.isValid())
        return;
    std::vector<int> selected;
    for (const QModelIndex &row : selection->selectedRows())
        selected.push_back(row.row());
    if (selected.empty()) {
        // A Ctrl-click took away the only selected row: it stays chosen.
        selection->select(current, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return;
    }
    const int row = recipientchoice::settledRow(current.row(), selected);
    if (row != current.row())
        selection->setCurrentIndex(model()->index(row, current.column()), QItemSelectionModel::NoUpdate);
}

bool RecipientGrid::findNext(const QString &text)
{
    if (text.isEmpty() || !model())
        return false;
    m_lastFind = text;
    const int rows = model()->rowCount();
    const int columns = model()->columnCount();
    const int start = currentIndex().isValid() ? currentIndex().row() : -1;
    for (int step = 1; step <= rows; ++step) {
        const int row = (start + step) % rows;
        for (int c = 0; c < columns; ++c) {
            if (model()->index(row, c).data().toString().contains(text, Qt::CaseInsensitive)) {
                const QModelIndex found = model()->index(row, 0);
                setCurrentIndex(found);
                scrollTo(found);
                return true;
            }
        }
    }
    return false;
}

void RecipientGrid::openFindDialog()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("查找"));
    auto *layout = new QHBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("查找内容："), &dialog));
    auto *edit = new QLineEdit(m_lastFind, &dialog);
    edit->setObjectName(QStringLiteral("FindText"));
    layout->addWidget(edit);
    auto *next = new QPushButton(QStringLiteral("查找下一个"), &dialog);
    next->setDefault(true);
    auto *close = new QPushButton(QStringLiteral("关闭"), &dialog);
    layout->addWidget(next);
    layout->addWidget(close);
    auto *notFound = new QLabel(&dialog);
    layout->addWidget(notFound);
    connect(next, &QPushButton::clicked, &dialog, [this, edit, notFound] {
        notFound->setText(findNext(edit->text()) ? QString() : QStringLiteral("找不到"));
    });
    connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    dialog.exec();
}
