#include "recipients/RecipientPage.h"

#include "data/Database.h"
#include "recipients/RecipientForm.h"
#include "recipients/RecipientList.h"
#include "widgets/Messages.h"

#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

namespace {

bool askDeleteConfirmation(QWidget *owner, const QString &question)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("删除收件人"), question, QMessageBox::NoButton,
                    owner);
    box.setObjectName(QStringLiteral("deleteQuestion"));
    QPushButton *yes = box.addButton(QStringLiteral("删 除"), QMessageBox::AcceptRole);
    yes->setObjectName(QStringLiteral("deleteConfirm"));
    QPushButton *no = box.addButton(QStringLiteral("取 消"), QMessageBox::RejectRole);
    no->setObjectName(QStringLiteral("deleteCancel"));
    // Enter twice (on the bar's 删 除, then here) must not delete anyone by accident.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace

RecipientPage::RecipientPage(const Parts &parts, QObject *parent)
    : QObject(parent), m_form(parts.window), m_query(parts.recipientQuery),
      m_clearBarHighlight(parts.clearBarHighlight)
{
    confirmDelete = askDeleteConfirmation;
    // The panels are made before the grid and the counters, so they come first among the
    // page's children.
    form = new RecipientForm(parts.window, parts.pageBox, parts.recipientQuery, this);
    list = new RecipientList(parts.window, parts.pageBox, parts.recipientQuery, this);
    form->attach(list);
    transfer = new RecipientTransfer(parts.window, parts.connection, parts.recipientQuery, list, this);

    searchPanel = form->searchPanel;
    modifyPanel = form->modifyPanel;
    addPanel = form->addPanel;
    addEdits = form->addEdits;
    modifyEdits = form->modifyEdits;
    searchNameEdit = form->searchNameEdit;
    searchMobileEdit = form->searchMobileEdit;
    addConfirmButton = form->addConfirmButton;
    modifyConfirmButton = form->modifyConfirmButton;
    searchButton = form->searchButton;
    recipientGrid = list->recipientGrid;
    model = list->model;
    totalCounter = list->totalCounter;
    positionCounter = list->positionCounter;
    selectionCounter = list->selectionCounter;
    gridMenu = list->gridMenu;

    auto onSignal = [this](auto *sender, auto signal, void (RecipientPage::*handler)()) {
        connect(sender, signal, this, [this, handler] { handle(handler); });
    };
    onSignal(recipientGrid, &RecipientGrid::cellClicked, &RecipientPage::gridCellClicked);
    onSignal(recipientGrid, &QTableView::doubleClicked, &RecipientPage::gridDoubleClicked);
    onSignal(recipientGrid, &RecipientGrid::rowActivated, &RecipientPage::startModifying);
    onSignal(list, &RecipientList::addChosen, &RecipientPage::startAdding);
    onSignal(list, &RecipientList::modifyChosen, &RecipientPage::startModifying);
    onSignal(list, &RecipientList::deleteChosen, &RecipientPage::deleteRecipient);
    onSignal(list, &RecipientList::searchChosen, &RecipientPage::startSearching);
    connect(list, &RecipientList::singlePrintChosen, this,
            [this] { run([this] { emit singlePrintRequested(); }); });
    connect(list, &RecipientList::batchPrintChosen, this,
            [this] { run([this] { emit batchPrintRequested(); }); });
    onSignal(addConfirmButton, &QToolButton::clicked, &RecipientPage::addRecipient);
    onSignal(modifyConfirmButton, &QToolButton::clicked, &RecipientPage::saveModifiedRecipient);
    onSignal(searchButton, &QToolButton::clicked, &RecipientPage::searchRecipients);
}

std::vector<QWidget *> RecipientPage::focusOrder() const
{
    std::vector<QWidget *> order = form->focusOrder();
    order.push_back(recipientGrid);
    return order;
}

void RecipientPage::handle(void (RecipientPage::*handler)())
{
    run([this, handler] { (this->*handler)(); });
}

void RecipientPage::run(const std::function<void()> &action)
{
    messages::guard(m_form, [&] {
        try {
            action();
        } catch (...) {
            // A write that failed changed neither the file nor the rows held here: leave the
            // edit, and the grid, counters and panels show the rows as they are, ready for a
            // retry. The typed texts stay in their panel.
            db::Dataset &q = (*m_query);
            q.cancel();
            if (q.isActive())
                emit q.currentChanged(q.currentRow());
            setTotalCounter();
            setPositionCounter();
            throw;
        }
    });
}

void RecipientPage::deleteRecipient()
{
    db::Dataset &q = (*m_query);
    m_clearBarHighlight(BarButton::Delete);
    if (!oneRecipientChosen(recipientchoice::OneOnly::Delete))
        return;
    if (q.recNo() == -1) {
        setPositionCounter(); // shows 0
        messages::show(m_form, QStringLiteral("不能删除空信息！"));
    } else {
        // The question names the row it deletes; the answer deletes that row, even should another
        // desk's change have moved it meanwhile.
        const qint64 key = q.rowId(q.currentRow());
        const bool yes =
            confirmDelete(m_form, recipientchoice::deleteQuestion(form->rowValues(q.currentRow())));
        const int row = q.isActive() ? q.rowOfRowId(key) : -1;
        if (yes && row < 0) {
            setTotalCounter();
            setPositionCounter();
            messages::show(m_form, db::RowChangedError().message());
            return;
        }
        if (yes) {
            q.setCurrentRow(row);
            try {
                const RecipientForm::OwnWrite written(*form);
                q.deleteCurrent();
            } catch (const db::RowChangedError &e) {
                setTotalCounter();
                setPositionCounter();
                messages::show(m_form, e.message());
                return;
            }
        }
        setPositionCounter();
    }
    setTotalCounter();
}

void RecipientPage::importRecipients()
{
    m_clearBarHighlight(BarButton::Import);
    transfer->importRecipients();
}

void RecipientPage::startAdding()
{
    showAddPanel();
    focusFirstEdit();
}

void RecipientPage::startModifying()
{
    if (form->loadModifyPanel())
        focusFirstEdit();
}

void RecipientPage::startSearching()
{
    showSearchPanel();
    focusFirstEdit();
}

void RecipientPage::startOver()
{
    form->startOver();
}
void RecipientPage::showAddPanel()
{
    form->showAddPanel();
}
void RecipientPage::showModifyPanel()
{
    form->showModifyPanel();
}
void RecipientPage::showSearchPanel()
{
    form->showSearchPanel();
}
void RecipientPage::focusFirstEdit()
{
    form->focusFirstEdit();
}
void RecipientPage::setFollowing(bool following)
{
    form->setFollowing(following);
}
void RecipientPage::addRecipient()
{
    form->addRecipient();
}
void RecipientPage::saveModifiedRecipient()
{
    form->saveModifiedRecipient();
}
void RecipientPage::searchRecipients()
{
    form->searchRecipients();
}
void RecipientPage::gridDoubleClicked()
{
    form->loadModifyPanel();
}
void RecipientPage::gridCellClicked()
{
    list->setPositionCounter();
}
void RecipientPage::exportRecipients()
{
    transfer->exportRecipients();
}
void RecipientPage::setTotalCounter()
{
    list->setTotalCounter();
}
void RecipientPage::setPositionCounter()
{
    list->setPositionCounter();
}
int RecipientPage::selectedCount() const
{
    return list->selectedCount();
}
std::vector<qint64> RecipientPage::selectedRowIds() const
{
    return list->selectedRowIds();
}
std::optional<std::vector<qint64>> RecipientPage::searchRowIds() const
{
    return list->searchRowIds();
}

bool RecipientPage::oneRecipientChosen(recipientchoice::OneOnly action)
{
    return list->oneRecipientChosen(action);
}
