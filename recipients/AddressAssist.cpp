#include "recipients/AddressAssist.h"

#include "addresses/Postcodes.h"
#include "printing/Fonts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QScrollBar>

// Off unless asked for (QT_LOGGING_RULES="waybill.address.info=true"): the desk test reads what the
// list offers, what was chosen and the warning, which it cannot see through X.
Q_LOGGING_CATEGORY(lcAddress, "waybill.address", QtWarningMsg)

namespace {
constexpr int kShownRows = 8;
}

AddressAssist::AddressAssist(QLineEdit *address, QLineEdit *postcode, QObject *parent)
    : QObject(parent), m_address(address), m_postcode(postcode)
{
    // Under the postal code, right-aligned to it, reaching left as far as the address's mark.
    QWidget *panel = postcode->parentWidget();
    m_warning = new QLabel(panel);
    m_warning->setObjectName(QStringLiteral("postalCodeWarning"));
    m_warning->setFont(fonts::songPixels(12));
    QPalette red = m_warning->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_warning->setPalette(red);
    m_warning->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const int right = postcode->geometry().right();
    m_warning->setGeometry(520, postcode->geometry().bottom() + 2, right - 520 + 1, 16);
    m_warning->hide();

    // A window of its own that never takes the keyboard: the edit keeps it, and the keys that move
    // in the list are taken from the edit only while the list is shown.
    m_popup = new QListWidget(address);
    m_popup->setObjectName(QStringLiteral("addressCandidates"));
    m_popup->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    m_popup->setAttribute(Qt::WA_ShowWithoutActivating);
    m_popup->setFocusPolicy(Qt::NoFocus);
    m_popup->setFont(address->font());
    m_popup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_popup->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_popup, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { choose(m_popup->row(item)); });

    address->installEventFilter(this);
    // Only what the clerk types opens the list: a row loaded into the modify panel does not.
    connect(address, &QLineEdit::textEdited, this, &AddressAssist::offer);
    connect(address, &QLineEdit::textChanged, this, &AddressAssist::updateWarning);
    connect(postcode, &QLineEdit::textChanged, this, &AddressAssist::updateWarning);
    connect(postcode, &QLineEdit::editingFinished, this, &AddressAssist::updateWarning);
}

void AddressAssist::offer(const QString &typed)
{
    const std::vector<addresses::AddressCandidate> candidates = m_completion.candidates(typed);
    if (candidates.empty() || !m_address->hasFocus()) {
        hidePopup();
        return;
    }
    m_popup->clear();
    for (const addresses::AddressCandidate &c : candidates) {
        auto *item = new QListWidgetItem(c.name, m_popup);
        item->setData(Qt::UserRole, c.text);
    }
    // Nothing highlighted: Enter still belongs to the panel until an arrow key picks a name.
    m_popup->setCurrentRow(-1);
    m_popup->clearSelection();
    const int rows = std::min(kShownRows, m_popup->count());
    const int rowHeight = m_popup->sizeHintForRow(0);
    int width = std::max(m_address->width(), m_popup->sizeHintForColumn(0) + 2 * m_popup->frameWidth() + 8);
    if (m_popup->count() > kShownRows)
        width += m_popup->verticalScrollBar()->sizeHint().width();
    m_popup->resize(width, rows * rowHeight + 2 * m_popup->frameWidth());
    m_popup->move(m_address->mapToGlobal(QPoint(0, m_address->height())));
    m_address->window()->installEventFilter(this);
    m_popup->show();
    m_popup->raise();
    QStringList names;
    for (int i = 0; i < m_popup->count(); ++i)
        names << m_popup->item(i)->text();
    qCInfo(lcAddress).noquote() << QStringLiteral("address candidates=%1").arg(names.join(QLatin1Char(',')));
}

void AddressAssist::choose(int row)
{
    QListWidgetItem *item = m_popup->item(row);
    if (!item)
        return;
    const QString text = item->data(Qt::UserRole).toString();
    hidePopup();
    // As if typed: the modify panel marks the field as changed, Ctrl+Z takes it back, and the
    // next level's names are offered.
    qCInfo(lcAddress).noquote() << QStringLiteral("address chosen text=%1").arg(text);
    m_address->selectAll();
    m_address->insert(text);
}

void AddressAssist::hidePopup()
{
    if (m_popup->isVisible())
        qCInfo(lcAddress).noquote()
            << QStringLiteral("address candidates hidden text=%1").arg(m_address->text());
    m_popup->hide();
}

void AddressAssist::moveHighlight(int step)
{
    const int count = m_popup->count();
    if (count == 0)
        return;
    int row = m_popup->currentRow();
    row = row < 0 ? (step > 0 ? 0 : count - 1) : std::clamp(row + step, 0, count - 1);
    m_popup->setCurrentRow(row);
    m_popup->scrollToItem(m_popup->item(row));
    qCInfo(lcAddress).noquote() << QStringLiteral("address highlighted=%1 text=%2")
                                       .arg(m_popup->item(row)->text(), m_address->text());
}

bool AddressAssist::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_popup->isVisible())
        return QObject::eventFilter(watched, event);
    // The list is placed under the edit once: it goes away when the window moves or changes size.
    if (watched != m_address) {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            hidePopup();
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool highlighted = m_popup->currentRow() >= 0;
        bool ours = false;
        switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
        case Qt::Key_PageDown:
        case Qt::Key_PageUp:
        case Qt::Key_Escape:
            ours = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ours = highlighted;
            break;
        default:
            break;
        }
        if (!ours) {
            // Enter with nothing highlighted and Tab work as without the list, which goes away.
            if (event->type() == QEvent::KeyPress &&
                (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab ||
                 key->key() == Qt::Key_Backtab))
                hidePopup();
            return false;
        }
        event->accept();
        if (event->type() == QEvent::ShortcutOverride)
            return true;
        const int page = std::max(1, kShownRows - 1);
        switch (key->key()) {
        case Qt::Key_Down:
            moveHighlight(1);
            break;
        case Qt::Key_Up:
            moveHighlight(-1);
            break;
        case Qt::Key_PageDown:
            moveHighlight(page);
            break;
        case Qt::Key_PageUp:
            moveHighlight(-page);
            break;
        case Qt::Key_Escape:
            hidePopup();
            break;
        default:
            choose(m_popup->currentRow());
            break;
        }
        return true;
    }
    case QEvent::FocusOut:
    case QEvent::Hide:
        hidePopup();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void AddressAssist::updateWarning()
{
    addresses::PostcodeCheck check = addresses::checkPostcode(m_postcode->text(), m_address->text());
    // A code being typed is not yet six digits: that is said once the clerk leaves the field.
    if (check.verdict == addresses::PostcodeCheck::Verdict::NotSixDigits && m_postcode->hasFocus())
        check = {};
    if (m_warning->text() != check.warning)
        qCInfo(lcAddress).noquote() << QStringLiteral("postcode warning=%1").arg(check.warning);
    // The longest province names need a smaller size to fit beside the code.
    QFont font = fonts::songPixels(12);
    if (QFontMetrics(font).horizontalAdvance(check.warning) > m_warning->width())
        font = fonts::songPixels(11);
    m_warning->setFont(font);
    m_warning->setText(check.warning);
    m_warning->setToolTip(check.warning);
    m_warning->setVisible(!check.fine());
}
