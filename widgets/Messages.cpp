#include "widgets/Messages.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace messages {

namespace {
Recorder &recorder()
{
    static Recorder r;
    return r;
}
Recorder &errorRecorder()
{
    static Recorder r;
    return r;
}
ConfirmRecorder &confirmRecorder()
{
    static ConfirmRecorder r;
    return r;
}

// A box with a short text would be as narrow as its text and its button, too narrow for the
// window manager's title bar with its buttons: every box is at least this wide.
void keepReadableWidth(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    const int width = std::max(260, box.fontMetrics().horizontalAdvance(box.windowTitle()) + 200);
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                  1, grid->columnCount());
}

// A box belongs to a window on the screen: one created hidden (a window not yet opened) passes
// its boxes to the nearest window shown, so that they come up over it, not behind it.
QWidget *shownOwner(QWidget *owner)
{
    QWidget *w = owner;
    while (w && !w->isVisible())
        w = w->parentWidget();
    return w ? w : owner;
}

} // namespace

void setConfirmRecorder(ConfirmRecorder r)
{
    confirmRecorder() = std::move(r);
}

bool confirm(QWidget *owner, const QString &text, const QString &yes, const QString &no)
{
    if (confirmRecorder())
        return confirmRecorder()(owner, text);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"), text, QMessageBox::NoButton,
                    shownOwner(owner));
    box.setWindowModality(Qt::WindowModal);
    QPushButton *goOn = box.addButton(yes, QMessageBox::AcceptRole);
    QPushButton *stop = box.addButton(no, QMessageBox::RejectRole);
    box.setDefaultButton(stop);
    box.setEscapeButton(stop);
    keepReadableWidth(box);
    box.exec();
    return box.clickedButton() == goOn;
}

void setRecorder(Recorder r)
{
    recorder() = std::move(r);
}

void setErrorRecorder(Recorder r)
{
    errorRecorder() = std::move(r);
}

void show(QWidget *owner, const QString &text)
{
    if (recorder()) {
        recorder()(owner, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("提示"), text, QMessageBox::Ok, shownOwner(owner));
    keepReadableWidth(box);
    // The text can be selected with the mouse and copied (also from its menu), for whoever helps
    // the clerk.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

void showError(QWidget *owner, const QString &text)
{
    if (errorRecorder()) {
        errorRecorder()(owner, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), text, QMessageBox::Ok, shownOwner(owner));
    keepReadableWidth(box);
    // The text can be selected with the mouse and copied (also from its menu), for whoever helps
    // the clerk.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

} // namespace messages
