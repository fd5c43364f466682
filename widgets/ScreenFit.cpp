#include "widgets/ScreenFit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace screenfit {

namespace {

QMargins frameMargins(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    if (!margins.isNull())
        return margins;
    // Not framed yet: a title bar and thin borders, as a window manager draws them in device
    // pixels.
    const qreal ratio = window->devicePixelRatioF() > 0 ? window->devicePixelRatioF() : 1.0;
    const int border = qMax(1, qRound(4 / ratio));
    return QMargins(border, qMax(1, qRound(30 / ratio)), border, border);
}

QRect workArea(const QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

QSize fittedClientSize(const QWidget *window, const QSize &design)
{
    const QRect area = workArea(window);
    if (area.isEmpty())
        return design;
    QSize room = area.size().shrunkBy(frameMargins(window));
    // At a fractional scale the device pixels of a size are rounded up: keep one pixel spare, or
    // the frame ends a pixel past the screen (and some window managers then maximise it).
    const qreal ratio = window->devicePixelRatioF();
    if (ratio != std::floor(ratio))
        room -= QSize(1, 1);
    return design.boundedTo(room).expandedTo(QSize(1, 1));
}

void fitToScreen(QWidget *window, const QSize &design, bool fixedSize, bool centre)
{
    const QRect area = workArea(window);
    if (area.isEmpty())
        return;
    const QSize client = fittedClientSize(window, design);
    if (fixedSize) {
        if (window->minimumSize() != client || window->maximumSize() != client)
            window->setFixedSize(client);
    } else {
        const QSize size = centre ? client : window->size().boundedTo(client);
        if (size != window->size())
            window->resize(size);
    }
    const QMargins m = frameMargins(window);
    const QSize frame = client.grownBy(m);
    QPoint topLeft = window->frameGeometry().topLeft();
    if (centre)
        topLeft = area.center() - QPoint(frame.width() / 2, frame.height() / 2);
    topLeft.setX(qBound(area.left(), topLeft.x(), qMax(area.left(), area.right() + 1 - frame.width())));
    topLeft.setY(qBound(area.top(), topLeft.y(), qMax(area.top(), area.bottom() + 1 - frame.height())));
    if (topLeft != window->frameGeometry().topLeft())
        window->move(topLeft);
}

namespace {

// For a while after a window is shown, a move or resize (the window manager framing and placing
// it, however late on a busy machine) that leaves part of the frame off the work area is followed
// by a fit that only moves or shrinks the window as far as the screen needs. A window that lies
// on the screen is left where it is (while it is being framed Qt may see it at 0,0 for a moment).
class LatePlacementWatch : public QObject
{
public:
    LatePlacementWatch(QWidget *window, const QSize &design, bool fixedSize)
        : QObject(window), m_window(window), m_design(design), m_fixedSize(fixedSize)
    {
        window->installEventFilter(this);
        QTimer::singleShot(3000, this, [this] { deleteLater(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
            !m_queued) {
            m_queued = true;
            QTimer::singleShot(0, this, [this] {
                m_queued = false;
                if (m_window && m_window->isVisible() &&
                    !workArea(m_window).contains(m_window->frameGeometry()))
                    fitToScreen(m_window, m_design, m_fixedSize, false);
            });
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QSize m_design;
    bool m_fixedSize;
    bool m_queued = false;
};

} // namespace

void fitWhenShown(QWidget *window, const QSize &design, bool fixedSize, bool centre)
{
    fitToScreen(window, design, fixedSize, centre);
    // The real frame comes with the window manager; the window then only moves or shrinks as far
    // as that frame needs (centred again only while nobody moved it).
    const QPoint placed = window->pos();
    QPointer<QWidget> guarded(window);
    for (int ms : {100, 500}) {
        QTimer::singleShot(ms, window, [guarded, design, fixedSize, centre, placed] {
            if (guarded && guarded->isVisible())
                fitToScreen(guarded, design, fixedSize, centre && guarded->pos() == placed);
        });
    }
    // A window of free size may have grown since (a dialog showing more): only the screen
    // bounds it then.
    new LatePlacementWatch(window, fixedSize ? design : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), fixedSize);
}

namespace {

class DialogFitter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *dialog = qobject_cast<QDialog *>(watched);
            if (dialog && dialog->isWindow())
                fitWhenShown(dialog, dialog->size(), false, false);
        }
        return false;
    }
};

} // namespace

void fitEveryDialog()
{
    static DialogFitter *fitter = nullptr;
    if (!fitter && qApp) {
        fitter = new DialogFitter(qApp);
        qApp->installEventFilter(fitter);
    }
}

} // namespace screenfit

DesignSurface::DesignSurface(const QSize &design, QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Tab passes through to the controls on the surface; the area scrolls to the one focused.
    setFocusPolicy(Qt::NoFocus);
    auto *surface = new QWidget;
    surface->setMinimumSize(design);
    setWidget(surface);
    // The surface shows the window's own background.
    setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(false);
    surface->setAutoFillBackground(false);
}
