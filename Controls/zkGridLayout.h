#pragma once

// A panel that places its child widgets in cells of one size, row by row, and
// grows as high as its rows need.

#include <QWidget>

class TGridLayout : public QWidget
{
    Q_OBJECT

public:
    explicit TGridLayout(QWidget *AParent = nullptr);

    int ItemWidth() const { return FItemWidth; }
    int ItemHeight() const { return FItemHeight; }
    void SetItemSize(int AWidth, int AHeight);

    // The children it arranges: the visible widget children in creation order.
    QList<QWidget *> Items() const;
    void AddItem(QWidget *AItem);

    // Columns := whole cells across the width (nothing changes for none); the
    // height := the rows those columns need times the cell height.
    void GridResize();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *AEvent) override;
    bool event(QEvent *AEvent) override;

private:
    void PlaceItems();

    int FItemWidth = 220;
    int FItemHeight = 180;
    int FRowsHeight = 0;
};
