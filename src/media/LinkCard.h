#pragma once
// What a link preview shows: the site, a title, a short description and a
// picture, as the service's link-preview lookup describes the page.

#include <QJsonObject>
#include <QString>

struct LinkCard {
    QString siteName;
    QString title;
    QString description;
    QString imageUrl;

    // Each field from the member of the same name when it is a string.
    static LinkCard parse(const QJsonObject &o);
    // Nothing a view could draw: a site name alone does not make a card.
    bool empty() const { return title.isEmpty() && description.isEmpty() && imageUrl.isEmpty(); }
};
