#include "recipients/RecipientList.h"

#include "addressbook/RecipientTableModel.h"
#include "data/Database.h"
#include "printing/Fonts.h"
#include "recipients/RecipientGrid.h"
#include "widgets/Messages.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>

// Off unless asked for (QT_LOGGING_RULES="waybill.recipients.info=true"): the desk tests read it.
Q_LOGGING_CATEGORY(lcChoice, "waybill.recipients", QtWarningMsg)

namespace {

struct GridColumn
{
    const char *title;
    int width;
};
const GridColumn kGridColumns[] = {{"序号", 45},     {"单位名称", 150}, {"收件人姓名", 75}, {"收件地址", 230},
                                   {"邮政编码", 70}, {"联系电话", 100}, {"手机号码", 100},  {"备注", 110}};

} // namespace

RecipientList::RecipientList(QWidget *window, QWidget *pageBox, db::Dataset *query, QObject *parent)
    : QObject(parent), m_window(window), m_pageBox(pageBox), m_query(query)
{
    // While a row is taken out, Qt moves the grid's current row to the row above it; the
    // dataset's own choice (the next row, as before) is the one kept, so that move is not passed on.
    connect(m_query, &db::Dataset::rowAboutToBeRemoved, this, [this] { m_removing = true; });
    buildGrid();
    buildMenu();
    buildCounters();

    // The counters say what the grid shows after every change of the rows, of the current row
    // and of the selection, whoever made it: a key, a click, a search, another desk.
    for (auto signal : {&db::Dataset::rowInserted, &db::Dataset::rowRemoved, &db::Dataset::currentChanged})
        connect(m_query, signal, this, [this] { showChoice(); });
    connect(recipientGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { showChoice(); });
}

void RecipientList::buildGrid()
{
    QStringList titles;
    for (const GridColumn &c : kGridColumns)
        titles << QString::fromUtf8(c.title);
    recipientGrid = new RecipientGrid(m_pageBox);
    recipientGrid->setObjectName(QStringLiteral("DBGridEh1"));
    recipientGrid->setGeometry(5, 128, 919, 360);
    recipientGrid->setFont(fonts::songPixels(13));
    recipientGrid->setToolTip(QStringLiteral("双击可以修改收件人信息！"));
    model = new RecipientTableModel(m_query, titles, this);
    model->setRowHint(recipientGrid->toolTip());
    recipientGrid->setModel(model);
    for (int i = 0; i < titles.size(); ++i)
        recipientGrid->setColumnWidth(i, kGridColumns[i].width);
    // Row numbers up to seven digits show whole.
    recipientGrid->setColumnWidth(
        0, std::max(kGridColumns[0].width,
                    QFontMetrics(recipientGrid->font()).horizontalAdvance(QStringLiteral("0000000")) + 10));
    recipientGrid->verticalHeader()->setDefaultSectionSize(QFontMetrics(recipientGrid->font()).height() + 4);
    QHeaderView *h = recipientGrid->horizontalHeader();
    h->setFont(fonts::songPixels(13, true));
    h->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: rgb(204,213,205); color: black;"
                                    " border: 1px solid rgb(160,160,160); border-top: 0; border-left: 0; }"));
    bindGridToDataset();
}

void RecipientList::bindGridToDataset()
{
    db::Dataset *ds = m_query;
    // The grid's current row is the dataset's current row, both ways.
    connect(recipientGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, ds](const QModelIndex &current) {
                if (m_syncing || m_removing || !current.isValid() || !ds->isActive())
                    return;
                m_syncing = true;
                ds->setCurrentRow(current.row());
                m_syncing = false;
            });
    auto follow = [this, ds](int row) {
        if (m_syncing)
            return;
        m_syncing = true;
        if (row >= 0 && row < model->rowCount()) {
            const QModelIndex index = model->index(row, 0);
            recipientGrid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                        QItemSelectionModel::Rows);
            recipientGrid->scrollTo(index);
        } else {
            recipientGrid->selectionModel()->clear();
        }
        m_syncing = false;
    };
    connect(ds, &db::Dataset::rowRemoved, this, [this] { m_removing = false; });
    connect(ds, &db::Dataset::currentChanged, this, follow);
    connect(ds, &db::Dataset::reset, this, [follow, ds] { follow(ds->currentRow()); });
}

void RecipientList::buildMenu()
{
    gridMenu = new QMenu(recipientGrid);
    gridMenu->setObjectName(QStringLiteral("PopupMenu2"));
    auto item = [this](const char *name, const QString &caption, void (RecipientList::*chosen)()) {
        QAction *a = gridMenu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, chosen);
    };
    item("N5", QStringLiteral("添 加"), &RecipientList::addChosen);
    item("N6", QStringLiteral("修 改"), &RecipientList::modifyChosen);
    item("N7", QStringLiteral("删 除"), &RecipientList::deleteChosen);
    item("N8", QStringLiteral("查 询"), &RecipientList::searchChosen);
    gridMenu->addSeparator()->setObjectName(QStringLiteral("N9"));
    item("N10", QStringLiteral("单张打印"), &RecipientList::singlePrintChosen);
    item("N11", QStringLiteral("批量打印"), &RecipientList::batchPrintChosen);
    recipientGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(recipientGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { gridMenu->popup(recipientGrid->viewport()->mapToGlobal(pos)); });
}

void RecipientList::buildCounters()
{
    struct Fixed
    {
        const char *name;
        int x;
        const char *text;
    };
    const Fixed fixed[] = {{"Label32", 13, "当前第"},    {"Label33", 55, ""},
                           {"Label34", 92, "条记录"},    {"Label35", 133, "，"},
                           {"Label29", 150, "共有"},     {"Label31", 180, ""},
                           {"Label30", 216, "条记录。"}, {"selectionCounter", 260, ""}};
    const QFont font = fonts::songPixels(13);
    for (const Fixed &f : fixed) {
        auto *l = new QLabel(QString::fromUtf8(f.text), m_pageBox);
        l->setFont(font);
        l->move(f.x, 492);
        l->adjustSize();
        l->setObjectName(QString::fromLatin1(f.name));
        m_counterLine.emplace_back(l, f.x);
    }
    positionCounter = m_counterLine[1].first;
    totalCounter = m_counterLine[5].first;
    selectionCounter = m_counterLine[7].first;
}

void RecipientList::setTotalCounter()
{
    totalCounter->setText(QString::number((*m_query).recordCount()));
    layoutCounters();
}

void RecipientList::setPositionCounter()
{
    const int recNo = (*m_query).recNo();
    positionCounter->setText(recNo == -1 ? QStringLiteral("0") : QString::number(recNo));
    layoutCounters();
}

int RecipientList::selectedCount() const
{
    return int(recipientGrid->selectionModel()->selectedRows().size());
}

void RecipientList::showChoice()
{
    const int selected = selectedCount();
    selectionCounter->setText(recipientchoice::selectionCount(selected));
    setTotalCounter();
    setPositionCounter();
    // For a desk test: the numbers the clerk sees and the row the buttons would act on.
    const db::Dataset &q = *m_query;
    qCInfo(lcChoice).noquote() << QStringLiteral("choice counter=%1/%2 current=%3 selected=%4 name=%5")
                                      .arg(positionCounter->text(), totalCounter->text())
                                      .arg(recipientGrid->currentIndex().row() + 1)
                                      .arg(selected)
                                      .arg(q.isActive() ? q.fieldText(QStringLiteral("收件人姓名"))
                                                        : QString());
}

bool RecipientList::oneRecipientChosen(recipientchoice::OneOnly action)
{
    const QModelIndexList rows = recipientGrid->selectionModel()->selectedRows();
    if (rows.size() > 1) {
        messages::show(m_window, recipientchoice::severalSelected(action, int(rows.size())));
        return false;
    }
    // The highlighted row is the one acted on, should the current row ever stand elsewhere.
    if (rows.size() == 1 && rows.first().row() != recipientGrid->currentIndex().row())
        recipientGrid->selectionModel()->setCurrentIndex(rows.first(), QItemSelectionModel::NoUpdate);
    return true;
}

void RecipientList::layoutCounters()
{
    // Each label at its place in the design, or right after its left neighbour when a long
    // number needs the room, so no number is ever cut.
    int right = 0;
    for (auto &[label, x] : m_counterLine) {
        label->adjustSize();
        label->move(std::max(x, right), label->y());
        right = label->x() + label->width();
    }
}

std::vector<qint64> RecipientList::selectedRowIds() const
{
    const db::Dataset &q = (*m_query);
    std::vector<qint64> rowids;
    if (!q.isActive())
        return rowids;
    for (const QModelIndex &index : recipientGrid->selectionModel()->selectedRows())
        if (index.row() < q.recordCount())
            rowids.push_back(q.rowId(index.row()));
    return rowids;
}

std::optional<std::vector<qint64>> RecipientList::searchRowIds() const
{
    const db::Dataset &q = (*m_query);
    // A search replaces the query's statement; the whole list comes back with "收件信息".
    if (!q.isActive() || q.sql() == QLatin1String(wholeList))
        return std::nullopt;
    std::vector<qint64> rowids;
    rowids.reserve(size_t(q.recordCount()));
    for (int row = 0; row < q.recordCount(); ++row)
        rowids.push_back(q.rowId(row));
    return rowids;
}
