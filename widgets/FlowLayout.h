#pragma once

// A row of controls that wraps onto further rows where the window is narrower than the row, so
// that a tool bar never hides a button past the window's edge or under a scroll bar.

#include <QLayout>

#include <vector>

class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent, int spacing = 3);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in rect (only measures when place is false); returns the height used.
    int arrange(const QRect &rect, bool place) const;

    std::vector<QLayoutItem *> m_items;
};
