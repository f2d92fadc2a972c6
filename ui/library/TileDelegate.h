#pragma once
// Paints one filmstrip tile from the thumbnail model's row: the thumbnail
// (the model's copy scaled on load when one has the size, else scaled here;
// then served from the pixmap cache), the edited mark, the colour label, the
// rating pill and the name.

#include <QSize>
#include <QStyledItemDelegate>

class TileDelegate : public QStyledItemDelegate {
public:
    explicit TileDelegate(QSize tileSize, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    QSize tileSize() const { return tileSize_; }
    void setTileSize(QSize size) { tileSize_ = size; }

private:
    QSize tileSize_;
};
