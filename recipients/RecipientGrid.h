#pragma once

#include <QTableView>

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
