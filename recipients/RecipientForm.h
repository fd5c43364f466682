#pragma once

// The form half of the recipient page: the add, modify and search panels over the grid, with
// their edits and 确 定 / 查 询 buttons, and what those buttons do. The modify panel remembers the
// row it was loaded from and, while following a server, shows other desks' changes to it.

#include "data/RecordEdits.h"

#include <QObject>
#include <QStringList>

#include <vector>

class QGroupBox;
class QLineEdit;
class QToolButton;
class RecipientList;
namespace db {
class Dataset;
} // namespace db

class RecipientForm : public QObject
{
    Q_OBJECT
public:
    // Builds the three panels in pageBox (the add panel shown); window owns the message boxes.
    RecipientForm(QWidget *window, QWidget *pageBox, db::Dataset *query, QObject *parent = nullptr);
    // The list whose chosen row the modify panel loads and whose counters the writes update;
    // from then on the modify panel follows changes from elsewhere.
    void attach(RecipientList *list);

    // Another book was opened: the add panel, and the modify panel empty.
    void startOver();
    void showAddPanel();
    void showModifyPanel();
    void showSearchPanel(); // empties the search edits
    // Each panel's edits and its button, in the order Tab visits them.
    std::vector<QWidget *> focusOrder() const;
    // Puts the keyboard in the first edit of the panel shown.
    void focusFirstEdit();

    // The chosen row into the modify panel; false when several rows are selected.
    bool loadModifyPanel();
    void emptyModifyPanel();
    void setFollowing(bool following);

    void addRecipient();          // add panel 确 定
    void saveModifiedRecipient(); // modify panel 确 定
    void searchRecipients();      // search panel 查 询

    // The seven fields of a row of the query, in column order.
    QStringList rowValues(int row) const;

    // While the page itself writes, the changes the query reports are not another desk's.
    class OwnWrite
    {
    public:
        explicit OwnWrite(RecipientForm &form) : m_form(form) { ++m_form.m_ownWrite; }
        ~OwnWrite() { --m_form.m_ownWrite; }
        OwnWrite(const OwnWrite &) = delete;
        OwnWrite &operator=(const OwnWrite &) = delete;

    private:
        RecipientForm &m_form;
    };

    QGroupBox *searchPanel = nullptr; // search panel
    QGroupBox *modifyPanel = nullptr; // modify panel
    QGroupBox *addPanel = nullptr;    // add panel
    // Add panel edits, modify panel edits (both in column order) and the search edits.
    std::vector<QLineEdit *> addEdits;
    std::vector<QLineEdit *> modifyEdits;
    QLineEdit *searchNameEdit = nullptr;
    QLineEdit *searchMobileEdit = nullptr;
    QToolButton *addConfirmButton = nullptr;
    QToolButton *modifyConfirmButton = nullptr;
    QToolButton *searchButton = nullptr;

private:
    QGroupBox *buildPanel(const char *name, const QString &caption);
    std::vector<QLineEdit *> buildEdits(QGroupBox *panel, const char *const names[7], bool requiredMarks);
    void buildSearchEdits();
    void followModifiedRow();

    QWidget *m_window;
    QWidget *m_pageBox;
    db::Dataset *m_query;
    RecipientList *m_list = nullptr;
    // The row loaded into the modify panel (its key: the row "确 定" writes) and what was typed.
    db::RecordEdits m_modifyEdits{7};
    bool m_following = false;
    int m_ownWrite = 0; // the page's own write: not a change from elsewhere
};
