#include "widgets/WindowOrder.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace windoworder {

namespace {

class ModalKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::WindowActivate || !watched->isWidgetType())
            return false;
        auto *activated = static_cast<QWidget *>(watched);
        QWidget *modal = QApplication::activeModalWidget();
        if (!activated->isWindow() || !modal || modal == activated || !modal->isVisible())
            return false;
        // A window opened from the modal one (its child, such as the layout editor of a print
        // window) takes input above it and may stay in front.
        for (QWidget *w = activated->parentWidget(); w; w = w->parentWidget())
            if (w == modal)
                return false;
        QPointer<QWidget> guarded(modal);
        QTimer::singleShot(0, modal, [guarded] {
            if (guarded && guarded->isVisible()) {
                guarded->raise();
                guarded->activateWindow();
            }
        });
        return false;
    }
};

} // namespace

void keepModalWindowsOnTop()
{
    static ModalKeeper *keeper = nullptr;
    if (!keeper && qApp) {
        keeper = new ModalKeeper(qApp);
        qApp->installEventFilter(keeper);
    }
}

void restoreIfMinimized(QWidget *window, QEvent *event)
{
    // Some window managers (openbox) offer a minimise box whatever a window asks for. A minimised
    // modal window leaves the program looking frozen, so it comes straight back.
    if (event->type() != QEvent::WindowStateChange || !(window->windowState() & Qt::WindowMinimized))
        return;
    QTimer::singleShot(0, window, [window] {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
    });
}

} // namespace windoworder
