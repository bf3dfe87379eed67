/*
 * Builds a card from one JSON object, passing each key through str().
 */
#include "media/LinkCard.h"

#include "model/Models.h"

LinkCard LinkCard::parse(const QJsonObject &o)
{
    LinkCard c;
    c.siteName = str(o, "siteName");
    c.title = str(o, "title");
    c.description = str(o, "description");
    c.imageUrl = str(o, "imageUrl");
    return c;
}
