#pragma once

// The editor's drawing surface: the paper at a zoom with the form's picture stretched over it and
// each field as a rectangle labelled with its source. The pointer drags a field by its body or
// resizes it by a handle; arrow keys move it. The canvas changes nothing itself: it reports what
// the user did and the editor changes the layout.

#include "printing/FormLayout.h"
#include "printing/LayoutEdit.h"

#include <QImage>
#include <QWidget>

class LayoutCanvas : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMargin = 10; // pixels of grey around the paper

    explicit LayoutCanvas(QWidget *parent = nullptr);

    // The layout shown; the canvas keeps the pointer, call update() after changing it.
    void setFormLayout(const printing::FormLayout *layout);
    void setSelected(int index);
    int selected() const { return m_selected; }
    // 1.0 is 100 %: a millimetre is 96 / 25.4 pixels, whatever the screen.
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    double pixelsPerMm() const { return m_zoom * 96.0 / 25.4; }
    QPointF toPixels(const QPointF &mm) const;
    QPointF toMm(const QPointF &pixels) const;
    QRectF fieldRectPx(int index) const;

signals:
    void selectionChanged(int index);
    // While the pointer drags, and once more when it lets go (finished) if anything changed;
    // start is the rectangle before the drag.
    void fieldDragged(int index, const QRectF &rectMm, const QRectF &startMm, bool finished);
    void nudged(int index, double dxMm, double dyMm);
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateSize();
    printing::layoutedit::Grip gripAt(const QPointF &pos, int *index) const;
    const QImage &picture();

    const printing::FormLayout *m_layout = nullptr;
    int m_selected = -1;
    double m_zoom = 1.0;
    printing::layoutedit::Grip m_grip = printing::layoutedit::Grip::None;
    QPointF m_pressPos;
    QRectF m_startRect, m_lastRect;
    QString m_picturePath;
    QImage m_picture;
};
