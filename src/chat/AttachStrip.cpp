#include "chat/AttachStrip.h"

AttachStrip::AttachStrip(QWidget *parent)
    : QWidget(parent)
{
    hide();
}

AttachStrip::~AttachStrip() = default;

void AttachStrip::setItems(const QList<PendingFile> &list)
{
    items = list;
    hoveredClose = -1;
    updateGeometry();
}

QSize AttachStrip::sizeHint() const { return {200, 0}; }

QRectF AttachStrip::tile(int) const { return {}; }

QRectF AttachStrip::closeBox(int) const { return {}; }
