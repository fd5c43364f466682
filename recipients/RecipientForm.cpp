#include "recipients/RecipientForm.h"

#include "addressbook/RecipientChoice.h"
#include "addressbook/RecipientSearch.h"
#include "data/Database.h"
#include "printing/Fonts.h"
#include "recipients/AddressAssist.h"
#include "recipients/RecipientList.h"
#include "widgets/Controls.h"
#include "widgets/Messages.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace {

struct EditPlace
{
    const char *label;
    int labelX, labelY, editX, editY, width;
};

// The seven edits of the add and modify panels, in column order.
const EditPlace kPlaces[7] = {
    {"单位名称", 8, 22, 64, 20, 125},    {"收件人姓名", 194, 22, 264, 20, 130},
    {"收件地址", 401, 22, 464, 20, 225}, {"邮政编码", 696, 22, 752, 20, 115},
    {"联系电话", 8, 59, 64, 56, 125},    {"手机号码", 200, 59, 264, 56, 130},
    {"备    注", 400, 59, 464, 56, 225},
};

const char *const kAddEdits[7] = {"Edit19", "Edit20", "Edit21", "Edit22", "Edit23", "Edit24", "Edit25"};
const char *const kModifyEdits[7] = {"Edit10", "Edit11", "Edit12", "Edit13", "Edit14", "Edit17", "Edit18"};

QLabel *label(const QString &text, int x, int y, QWidget *parent, const QFont &font)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    l->move(x, y);
    l->adjustSize();
    return l;
}

} // namespace

RecipientForm::RecipientForm(QWidget *window, QWidget *pageBox, db::Dataset *query, QObject *parent)
    : QObject(parent), m_window(window), m_pageBox(pageBox), m_query(query)
{
    searchPanel = buildPanel("GroupBox3", QStringLiteral("查 询"));
    modifyPanel = buildPanel("GroupBox4", QStringLiteral("修 改"));
    addPanel = buildPanel("GroupBox5", QStringLiteral("添 加"));

    addEdits = buildEdits(addPanel, kAddEdits, true);
    modifyEdits = buildEdits(modifyPanel, kModifyEdits, false);
    for (size_t i = 0; i < modifyEdits.size(); ++i)
        connect(modifyEdits[i], &QLineEdit::textEdited, this, [this, i] { m_modifyEdits.markTyped(int(i)); });
    // The address's divisions offered as it is typed, the postal code checked against it.
    new AddressAssist(addEdits[2], addEdits[3], this);
    new AddressAssist(modifyEdits[2], modifyEdits[3], this);

    addConfirmButton =
        new PictureButton(QStringLiteral("确 定"), QStringLiteral(":/icons/ok.png"), 16, addPanel);
    addConfirmButton->setObjectName(QStringLiteral("RzBitBtn1"));
    addConfirmButton->setGeometry(776, 56, 80, 22);
    addConfirmButton->setToolTip(QStringLiteral("确定要添加收件人信息"));
    modifyConfirmButton =
        new PictureButton(QStringLiteral("确 定"), QStringLiteral(":/icons/ok.png"), 16, modifyPanel);
    modifyConfirmButton->setObjectName(QStringLiteral("RzBitBtn2"));
    modifyConfirmButton->setGeometry(776, 56, 80, 22);
    modifyConfirmButton->setToolTip(QStringLiteral("确定要修改收件人信息"));
    buildSearchEdits();
    const QFont font = fonts::songPixels(13);
    for (QToolButton *b : {addConfirmButton, modifyConfirmButton, searchButton})
        b->setFont(font);

    searchPanel->hide();
    modifyPanel->hide();

    // Enter in an edit presses its panel's button.
    for (QLineEdit *e : addEdits)
        connect(e, &QLineEdit::returnPressed, addConfirmButton, &QToolButton::click);
    for (QLineEdit *e : modifyEdits)
        connect(e, &QLineEdit::returnPressed, modifyConfirmButton, &QToolButton::click);
    for (QLineEdit *e : {searchNameEdit, searchMobileEdit})
        connect(e, &QLineEdit::returnPressed, searchButton, &QToolButton::click);
}

void RecipientForm::attach(RecipientList *list)
{
    m_list = list;
    // Changes other desks made, heard while following: the modify panel.
    auto followed = [this] {
        if (m_following && !m_ownWrite)
            followModifiedRow();
    };
    for (auto signal : {&db::Dataset::rowInserted, &db::Dataset::rowRemoved, &db::Dataset::rowChanged})
        connect(m_query, signal, this, followed);
    connect(m_query, &db::Dataset::reset, this, followed);
}

QGroupBox *RecipientForm::buildPanel(const char *name, const QString &caption)
{
    auto *box = new QGroupBox(caption, m_pageBox);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(25, 16, 880, 97);
    box->setFont(fonts::songPixels(13, true));
    return box;
}

std::vector<QLineEdit *> RecipientForm::buildEdits(QGroupBox *panel, const char *const names[7],
                                                   bool requiredMarks)
{
    const QFont font = fonts::songPixels(13);
    std::vector<QLineEdit *> edits;
    for (int i = 0; i < 7; ++i) {
        const EditPlace &p = kPlaces[i];
        label(QString::fromUtf8(p.label), p.labelX, p.labelY, panel, font);
        auto *e = new QLineEdit(panel);
        e->setObjectName(QString::fromLatin1(names[i]));
        e->setFont(font);
        e->setFrame(false);
        e->setGeometry(p.editX, p.editY, p.width, 19);
        edits.push_back(e);
    }
    for (int i = 0; i + 1 < 7; ++i)
        QWidget::setTabOrder(edits[size_t(i)], edits[size_t(i + 1)]);
    if (requiredMarks) {
        for (QPoint at : {QPoint(264, 40), QPoint(464, 40), QPoint(264, 78)}) {
            QLabel *mark = label(QStringLiteral("（必填）"), at.x(), at.y(), panel, font);
            QPalette pal = mark->palette();
            pal.setColor(QPalette::WindowText, Qt::red);
            mark->setPalette(pal);
        }
    }
    return edits;
}

void RecipientForm::buildSearchEdits()
{
    const QFont font = fonts::songPixels(13);
    label(QStringLiteral("收件人姓名"), 24, 40, searchPanel, font);
    searchNameEdit = new QLineEdit(searchPanel);
    searchNameEdit->setObjectName(QStringLiteral("Edit15"));
    searchNameEdit->setGeometry(95, 38, 130, 19);
    label(QStringLiteral("手机号码"), 248, 40, searchPanel, font);
    searchMobileEdit = new QLineEdit(searchPanel);
    searchMobileEdit->setObjectName(QStringLiteral("Edit16"));
    searchMobileEdit->setGeometry(305, 38, 130, 19);
    for (QLineEdit *e : {searchNameEdit, searchMobileEdit}) {
        e->setFont(font);
        e->setFrame(false);
    }
    searchButton =
        new PictureButton(QStringLiteral("查 询"), QStringLiteral(":/icons/find.png"), 16, searchPanel);
    searchButton->setObjectName(QStringLiteral("RzBitBtn3"));
    searchButton->setGeometry(528, 37, 80, 22);
    searchButton->setToolTip(QStringLiteral("查询收件人信息"));
}

std::vector<QWidget *> RecipientForm::focusOrder() const
{
    std::vector<QWidget *> order(addEdits.begin(), addEdits.end());
    order.push_back(addConfirmButton);
    order.insert(order.end(), modifyEdits.begin(), modifyEdits.end());
    order.push_back(modifyConfirmButton);
    order.push_back(searchNameEdit);
    order.push_back(searchMobileEdit);
    order.push_back(searchButton);
    return order;
}

void RecipientForm::focusFirstEdit()
{
    QWidget *first = addPanel->isVisibleTo(m_pageBox)      ? addEdits.front()
                     : modifyPanel->isVisibleTo(m_pageBox) ? modifyEdits.front()
                                                           : searchNameEdit;
    first->setFocus(Qt::OtherFocusReason);
}

void RecipientForm::startOver()
{
    emptyModifyPanel();
    showAddPanel();
}

void RecipientForm::showAddPanel()
{
    searchPanel->hide();
    modifyPanel->hide();
    addPanel->show();
}

void RecipientForm::showModifyPanel()
{
    searchPanel->hide();
    modifyPanel->show();
    addPanel->hide();
}

void RecipientForm::showSearchPanel()
{
    searchPanel->show();
    modifyPanel->hide();
    addPanel->hide();
    searchNameEdit->clear();
    searchMobileEdit->clear();
}

bool RecipientForm::loadModifyPanel()
{
    if (!m_list->oneRecipientChosen(recipientchoice::OneOnly::Modify))
        return false;
    showModifyPanel();
    db::Dataset &q = (*m_query);
    const QStringList columns = db::recipientColumns();
    QStringList values;
    for (int i = 0; i < 7; ++i) {
        values << q.fieldText(columns.at(i));
        modifyEdits[size_t(i)]->setText(values.last());
    }
    // Remember which row was loaded, so "确 定" writes that row and no other.
    m_modifyEdits.load(q.isActive() && q.recNo() > 0 ? q.rowId(q.currentRow()) : -1, values);
    return true;
}

QStringList RecipientForm::rowValues(int row) const
{
    const QStringList columns = db::recipientColumns();
    QStringList values;
    for (const QString &column : columns)
        values << m_query->value(row, m_query->fieldIndex(column));
    return values;
}

void RecipientForm::followModifiedRow()
{
    const db::Dataset &q = *m_query;
    if (!m_following || m_modifyEdits.key() < 0 || !q.isActive())
        return;
    const int row = q.rowOfRowId(m_modifyEdits.key());
    if (row < 0) {
        // Gone, or outside a search that is shown now: the panel keeps what it shows.
        if (q.sql() == QLatin1String(RecipientList::wholeList))
            m_modifyEdits.followGone();
        return;
    }
    const QStringList values = rowValues(row);
    for (int field : m_modifyEdits.follow(values))
        if (modifyEdits[size_t(field)]->text() != values.at(field))
            modifyEdits[size_t(field)]->setText(values.at(field));
}

void RecipientForm::setFollowing(bool following)
{
    m_following = following;
}

void RecipientForm::emptyModifyPanel()
{
    for (QLineEdit *e : modifyEdits)
        e->clear();
    m_modifyEdits.load(-1, {});
}

void RecipientForm::addRecipient()
{
    db::Dataset &q = (*m_query);
    // The first missing required field only; blanks are content.
    const char *missing = nullptr;
    if (addEdits[1]->text().isEmpty())
        missing = "收件人姓名不能为空！";
    else if (addEdits[2]->text().isEmpty())
        missing = "收件地址不能为空！";
    else if (addEdits[5]->text().isEmpty())
        missing = "手机号码不能为空！";
    if (missing) {
        messages::show(m_window, QString::fromUtf8(missing));
    } else {
        q.last();
        q.append();
        const QStringList columns = db::recipientColumns();
        for (int i = 0; i < 7; ++i)
            q.setFieldText(columns.at(i), addEdits[size_t(i)]->text());
        q.post();
        for (QLineEdit *e : addEdits)
            e->clear();
        // The next recipient is typed from the first field again.
        if (addEdits.front()->window()->isActiveWindow())
            addEdits.front()->setFocus(Qt::OtherFocusReason);
    }
    m_list->setTotalCounter();
    m_list->setPositionCounter();
}

void RecipientForm::saveModifiedRecipient()
{
    db::Dataset &q = (*m_query);
    // The row written is the one loaded into the panel, wherever the grid stands now.
    const qint64 key = m_modifyEdits.key();
    const int row = q.isActive() && key >= 0 ? q.rowOfRowId(key) : -1;
    if (m_following && m_modifyEdits.changedElsewhere() && (row < 0 || m_modifyEdits.anyTyped())) {
        // The row changed on another desk while the clerk typed (the list shows it already):
        // refused once, as a save over a stale row is; the retry saves over the row as it is now.
        m_modifyEdits.acceptChange();
        messages::show(m_window, db::RowChangedError().message());
        return;
    }
    if (row < 0) {
        messages::show(m_window, QStringLiteral("当前修改信息为空！"));
    } else {
        q.setCurrentRow(row);
        q.edit();
        const QStringList columns = db::recipientColumns();
        for (int i = 0; i < 7; ++i)
            if (m_modifyEdits.typed(i))
                q.setFieldText(columns.at(i), modifyEdits[size_t(i)]->text());
        try {
            const OwnWrite written(*this);
            q.post();
        } catch (const db::RowChangedError &e) {
            // Another copy of the program changed or deleted the row: nothing was written and
            // the list has been read again. What the clerk typed stays in the panel for the
            // fresh row; the other edits show that row as it is now.
            const int fresh = q.rowOfRowId(key);
            if (fresh >= 0) {
                const QStringList values = rowValues(fresh);
                for (int field : m_modifyEdits.follow(values))
                    modifyEdits[size_t(field)]->setText(values.at(field));
                m_modifyEdits.acceptChange();
            }
            m_list->setTotalCounter();
            m_list->setPositionCounter();
            messages::show(m_window, e.message());
            return;
        }
    }
    emptyModifyPanel();
}

void RecipientForm::searchRecipients()
{
    const QString name = searchNameEdit->text();
    const QString mobile = searchMobileEdit->text();
    SearchStatement search;
    if (!name.isEmpty() && mobile.isEmpty())
        search = containsSearch(QStringLiteral("收件人姓名"), name);
    else if (name.isEmpty() && !mobile.isEmpty())
        search = containsSearch(QStringLiteral("手机号码"), mobile);
    else
        return;
    // A search the file refuses (another program holds it) leaves the list as it was.
    (*m_query).requery(search.sql, search.params);
}
