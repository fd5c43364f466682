#pragma once

// The editor's drawing surface: the paper at a zoom with the form's picture stretched over it and
// each field as a rectangle labelled with its source (inside the rectangle; the whole label is the
// field's tooltip). The pointer drags a field by its body or resizes it by a handle; from the
// keyboard, Tab and Shift+Tab select the next and previous field, the arrow keys move it and
// Shift with an arrow resizes it (0.1 mm, with Ctrl 1 mm). The canvas changes nothing itself: it
// reports what the user did and the editor changes the layout.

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
    // What a field's rectangle shows and its tooltip.
    static QString fieldLabel(const printing::LayoutField &field);
    // Ends the drag: the button was let go, or its release never came (the pointer was grabbed
    // away, the window lost the keyboard, undo or save was used meanwhile).
    void finishDrag();
    bool dragging() const { return m_grip != printing::layoutedit::Grip::None; }

signals:
    void selectionChanged(int index);
    // Each time the pointer moves the field while it drags; drag numbers the drags, so that the
    // moves of one drag make one step.
    void fieldDragged(int index, const QRectF &rectMm, int drag);
    // A key moved the field (grip Body) or resized it (grip BottomRight) by deltaMm.
    void nudged(int index, printing::layoutedit::Grip grip, const QPointF &deltaMm);
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent *event) override;

private:
    void updateSize();
    printing::layoutedit::Grip gripAt(const QPointF &pos, int *index) const;
    int fieldCount() const;
    const QImage &picture();

    const printing::FormLayout *m_layout = nullptr;
    int m_selected = -1;
    double m_zoom = 1.0;
    printing::layoutedit::Grip m_grip = printing::layoutedit::Grip::None;
    QPointF m_pressPos;
    QRectF m_startRect, m_lastRect;
    int m_drag = 0;
    QString m_picturePath;
    QImage m_picture;
};
