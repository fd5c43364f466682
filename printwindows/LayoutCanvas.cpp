#include "printwindows/LayoutCanvas.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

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
        p.setPen(Qt::black);
        const QString label = f.source == printing::FieldSource::Column
                                  ? f.sourceName()
                                  : f.sourceName() + QStringLiteral("：") + f.text;
        p.drawText(r.adjusted(2, 0, 200, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, label);
    }
    if (m_selected >= 0 && m_selected < int(m_layout->fields.size())) {
        p.setPen(QColor(0, 70, 220));
        p.setBrush(Qt::white);
        for (const auto &[grip, point] : handles(fieldRectPx(m_selected)))
            p.drawRect(handleRect(point));
    }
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
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    int index = -1;
    m_grip = gripAt(event->position(), &index);
    setSelected(index);
    if (index >= 0) {
        m_pressPos = event->position();
        m_startRect = m_lastRect = m_layout->fields[size_t(index)].rectMm();
    }
}

void LayoutCanvas::mouseMoveEvent(QMouseEvent *event)
{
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
        emit fieldDragged(m_selected, rect, m_startRect, false);
    }
}

void LayoutCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_grip == Grip::None)
        return;
    m_grip = Grip::None;
    if (m_selected >= 0 && m_lastRect != m_startRect)
        emit fieldDragged(m_selected, m_lastRect, m_startRect, true);
}

void LayoutCanvas::keyPressEvent(QKeyEvent *event)
{
    const double step = event->modifiers() & Qt::ShiftModifier ? 1.0 : 0.1;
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
    if (m_selected >= 0)
        emit nudged(m_selected, dx, dy);
}
