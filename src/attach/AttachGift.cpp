#include "attach/AttachWindows.h"

namespace attach {

QList<GiftCall> &giftCalls()
{
    static QList<GiftCall> calls;
    return calls;
}

void giveGift(QWidget *, const QString &chatId, const QString &peerId) { giftCalls().append({chatId, peerId}); }

} // namespace attach
