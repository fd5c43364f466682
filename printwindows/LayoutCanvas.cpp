#include "printwindows/LayoutCanvas.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

using printing::layoutedit::Grip;

namespace {
constexpr double kHandle = 7; // a handle's side in pixels
}

LayoutCanvas::LayoutCanvas(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("layoutCanvas"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(pal);
}

void LayoutCanvas::setFormLayout(const printing::FormLayout *layout)
{
    m_layout = layout;
    updateSize();
    update();
}

void LayoutCanvas::setSelected(int index)
{
    if (index == m_selected)
        return;
    m_selected = index;
    update();
    emit selectionChanged(index);
}

void LayoutCanvas::setZoom(double zoom)
{
    m_zoom = zoom;
    updateSize();
    update();
}

void LayoutCanvas::updateSize()
{
    if (!m_layout)
        return;
    const QPointF corner = toPixels(QPointF(m_layout->paperWidth.mm(), m_layout->paperLength.mm()));
    resize(int(std::ceil(corner.x())) + kMargin, int(std::ceil(corner.y())) + kMargin);
}

QPointF LayoutCanvas::toPixels(const QPointF &mm) const
{
    return QPointF(kMargin, kMargin) + mm * pixelsPerMm();
}

QPointF LayoutCanvas::toMm(const QPointF &pixels) const
{
    return (pixels - QPointF(kMargin, kMargin)) / pixelsPerMm();
}

QRectF LayoutCanvas::fieldRectPx(int index) const
{
    const QRectF mm = m_layout->fields.at(size_t(index)).rectMm();
    return QRectF(toPixels(mm.topLeft()), toPixels(mm.bottomRight()));
}

const QImage &LayoutCanvas::picture()
{
    if (m_layout->picture != m_picturePath) {
        m_picturePath = m_layout->picture;
        m_picture = m_picturePath.isEmpty() ? QImage() : QImage(m_picturePath);
    }
    return m_picture;
}

namespace {
// The handles of a rectangle: corners and edge middles.
std::vector<std::pair<Grip, QPointF>> handles(const QRectF &r)
{
    const QPointF c = r.center();
    return {{Grip::TopLeft, r.topLeft()},         {Grip::Top, {c.x(), r.top()}},
            {Grip::TopRight, r.topRight()},       {Grip::Right, {r.right(), c.y()}},
            {Grip::BottomRight, r.bottomRight()}, {Grip::Bottom, {c.x(), r.bottom()}},
            {Grip::BottomLeft, r.bottomLeft()},   {Grip::Left, {r.left(), c.y()}}};
}

QRectF handleRect(const QPointF &p)
{
    return QRectF(p.x() - kHandle / 2, p.y() - kHandle / 2, kHandle, kHandle);
}
} // namespace

void LayoutCanvas::paintEvent(QPaintEvent *)
{
    if (!m_layout)
        return;
    QPainter p(this);
    const QRectF paper(toPixels(QPointF(0, 0)),
                       toPixels(QPointF(m_layout->paperWidth.mm(), m_layout->paperLength.mm())));
    p.fillRect(paper, Qt::white);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretched to the paper, as the form's picture is meant to be.
    if (!picture().isNull())
        p.drawImage(paper, m_picture);
    const double ppm = pixelsPerMm();
    for (int i = 0; i < int(m_layout->fields.size()); ++i) {
        const printing::LayoutField &f = m_layout->fields[size_t(i)];
        const QRectF r = fieldRectPx(i);
        p.fillRect(r, QColor(255, 255, 160, 150));
        p.setPen(QPen(i == m_selected ? QColor(0, 70, 220) : QColor(90, 90, 90), i == m_selected ? 2 : 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        if (f.kind == printing::FieldKind::Boxed && f.pitch.mm() > 0.2) {
            p.setPen(QPen(QColor(0, 140, 0), 1, Qt::DotLine));
            for (double x = f.left.mm() + f.pitch.mm(); x < f.left.mm() + f.width.mm() - 0.01;
                 x += f.pitch.mm())
                p.drawLine(toPixels(QPointF(x, f.top.mm())),
                           toPixels(QPointF(x, f.top.mm() + f.height.mm())));
        }
        QFont font = f.font();
        font.setPixelSize(std::max(1, int(std::lround(f.points * 25.4 / 72 * ppm))));
        p.setFont(font);
        // The label stays inside the box, in a colour no printed form uses, so that it never
        // reads as part of the form; the whole label is the box's tooltip.
        const QRectF inside = r.adjusted(2, 1, -2, -1);
        const QString label = QFontMetrics(font).elidedText(fieldLabel(f), Qt::ElideRight, int(inside.width()));
        p.save();
        p.setClipRect(inside);
        p.setPen(QColor(0, 60, 170));
        p.drawText(inside, Qt::AlignLeft | Qt::AlignTop, label);
        p.restore();
    }
    if (m_selected >= 0 && m_selected < int(m_layout->fields.size())) {
        p.setPen(QColor(0, 70, 220));
        p.setBrush(Qt::white);
        for (const auto &[grip, point] : handles(fieldRectPx(m_selected)))
            p.drawRect(handleRect(point));
    }
}

QString LayoutCanvas::fieldLabel(const printing::LayoutField &f)
{
    return f.source == printing::FieldSource::Column ? f.sourceName()
                                                     : f.sourceName() + QStringLiteral("：") + f.text;
}

int LayoutCanvas::fieldCount() const
{
    return m_layout ? int(m_layout->fields.size()) : 0;
}

Grip LayoutCanvas::gripAt(const QPointF &pos, int *index) const
{
    *index = -1;
    if (!m_layout)
        return Grip::None;
    if (m_selected >= 0 && m_selected < int(m_layout->fields.size())) {
        for (const auto &[grip, point] : handles(fieldRectPx(m_selected)))
            if (handleRect(point).adjusted(-2, -2, 2, 2).contains(pos)) {
                *index = m_selected;
                return grip;
            }
    }
    // The field drawn last is on top.
    for (int i = int(m_layout->fields.size()) - 1; i >= 0; --i)
        if (fieldRectPx(i).contains(pos)) {
            *index = i;
            return Grip::Body;
        }
    return Grip::None;
}

void LayoutCanvas::mousePressEvent(QMouseEvent *event)
{
    finishDrag();
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    int index = -1;
    m_grip = gripAt(event->position(), &index);
    setSelected(index);
    if (index >= 0) {
        m_pressPos = event->position();
        m_startRect = m_lastRect = m_layout->fields[size_t(index)].rectMm();
        ++m_drag;
    }
}

void LayoutCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (m_grip != Grip::None && !(event->buttons() & Qt::LeftButton))
        finishDrag(); // the release went elsewhere
    if (m_grip == Grip::None || m_selected < 0 || !(event->buttons() & Qt::LeftButton)) {
        int index = -1;
        switch (gripAt(event->position(), &index)) {
        case Grip::Body:
            setCursor(Qt::SizeAllCursor);
            break;
        case Grip::Left:
        case Grip::Right:
            setCursor(Qt::SizeHorCursor);
            break;
        case Grip::Top:
        case Grip::Bottom:
            setCursor(Qt::SizeVerCursor);
            break;
        case Grip::TopLeft:
        case Grip::BottomRight:
            setCursor(Qt::SizeFDiagCursor);
            break;
        case Grip::TopRight:
        case Grip::BottomLeft:
            setCursor(Qt::SizeBDiagCursor);
            break;
        case Grip::None:
            unsetCursor();
        }
        return;
    }
    const QPointF delta = (event->position() - m_pressPos) / pixelsPerMm();
    const QRectF rect = printing::layoutedit::dragged(m_startRect, m_grip, delta, m_layout->paperMm());
    if (rect != m_lastRect) {
        m_lastRect = rect;
        emit fieldDragged(m_selected, rect, m_drag);
    }
}

void LayoutCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        finishDrag();
}

void LayoutCanvas::finishDrag()
{
    // Each move was a step already: nothing more than forgetting the grip.
    m_grip = Grip::None;
}

void LayoutCanvas::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const double step = mods & Qt::ControlModifier ? 1.0 : 0.1;
    double dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        dx = -step;
        break;
    case Qt::Key_Right:
        dx = step;
        break;
    case Qt::Key_Up:
        dy = -step;
        break;
    case Qt::Key_Down:
        dy = step;
        break;
    case Qt::Key_Delete:
        if (m_selected >= 0)
            emit deleteRequested();
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if ((mods & ~(Qt::ControlModifier | Qt::ShiftModifier)) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (m_selected < 0) {
        // The first arrow picks a field to work on.
        if (fieldCount() > 0)
            setSelected(0);
        return;
    }
    if (dragging())
        return;
    emit nudged(m_selected, mods & Qt::ShiftModifier ? Grip::BottomRight : Grip::Body, QPointF(dx, dy));
}

bool LayoutCanvas::focusNextPrevChild(bool next)
{
    // Tab walks through the fields first, then on to the next control.
    const int to = m_selected < 0 ? (next ? 0 : fieldCount() - 1) : m_selected + (next ? 1 : -1);
    if (hasFocus() && !dragging() && to >= 0 && to < fieldCount()) {
        setSelected(to);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void LayoutCanvas::focusOutEvent(QFocusEvent *event)
{
    finishDrag();
    QWidget::focusOutEvent(event);
}

void LayoutCanvas::hideEvent(QHideEvent *event)
{
    finishDrag();
    QWidget::hideEvent(event);
}

bool LayoutCanvas::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && m_layout) {
        const auto *help = static_cast<QHelpEvent *>(event);
        int index = -1;
        gripAt(help->pos(), &index);
        if (index >= 0) {
            const printing::LayoutField &f = m_layout->fields[size_t(index)];
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("%1\n左 %2 mm，上 %3 mm，宽 %4 mm，高 %5 mm")
                                   .arg(fieldLabel(f))
                                   .arg(f.left.mm(), 0, 'f', 2)
                                   .arg(f.top.mm(), 0, 'f', 2)
                                   .arg(f.width.mm(), 0, 'f', 2)
                                   .arg(f.height.mm(), 0, 'f', 2),
                               this, fieldRectPx(index).toAlignedRect());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}
