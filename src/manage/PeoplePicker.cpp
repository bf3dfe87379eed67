/*
 * Keeps a pool of candidates and a set of ticked ids, and draws from them a filtered list of check
 * boxes. Each edit of the search field refills the list at once from the pool and restarts a
 * timer; when it fires, the service is asked, and its reply widens the pool and refills the list
 * again. Rows carry only the person's id, which leads back to the pool, the ticks and the cached
 * avatars. Changes the code itself makes to rows are done with the list's signals blocked, so that
 * only the user's ticks reach toggled().
 */
#include "manage/PeoplePicker.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QUrl>

#include <algorithm>

#include "core/Api.h"
#include "manage/ManageChatDialogKit.h"
#include "media/Images.h"

namespace manage {

QString pickQuery(const QString &text)
{
    return text.trimmed().remove(QLatin1Char('@'));
}

// Encoding keeps characters such as "&" and "#" inside the parameter. Its output is ASCII, so the
// Latin-1 conversion loses nothing.
QString searchPath(const QString &query)
{
    return QStringLiteral("/users/search?q=") + QString::fromLatin1(QUrl::toPercentEncoding(query));
}

PeoplePicker::PeoplePicker(QLineEdit *search, QListWidget *list, QLabel *status, Reader read, QObject *parent)
    : QObject(parent)
    , m_search(search)
    , m_list(list)
    , m_status(status)
    , m_read(std::move(read))
{
    // start() on a running timer begins the wait anew: keys at 0 and 300 ms lead to one request at
    // 700 ms.
    searchTimer.setSingleShot(true);
    searchTimer.setInterval(kSearchDelayMs);
    connect(search, &QLineEdit::textChanged, this, [this] {
        fill();
        searchTimer.start();
    });
    connect(&searchTimer, &QTimer::timeout, this, &PeoplePicker::searchServer);
    connect(list, &QListWidget::itemChanged, this, &PeoplePicker::toggled);
    connect(Images::get(), &Images::ready, this, &PeoplePicker::imageReady);
}

QString PeoplePicker::query() const
{
    return pickQuery(m_search->text());
}

void PeoplePicker::fill()
{
    const QString q = query();
    // Pointers into the candidates hash, valid because nothing is inserted there until this method
    // returns.
    QList<const Candidate *> shown;
    shown.reserve(candidates.size());
    for (const Candidate &c : std::as_const(candidates)) {
        if (q.isEmpty() || c.name.contains(q, Qt::CaseInsensitive) || c.username.contains(q, Qt::CaseInsensitive))
            shown.append(&c);
    }
    std::sort(shown.begin(), shown.end(), [this](const Candidate *a, const Candidate *b) {
        const bool chosenA = chosen.contains(a->id);
        if (chosenA != chosen.contains(b->id))
            return chosenA;
        return a->name.localeAwareCompare(b->name) < 0;
    });

    // The former state is restored afterwards rather than plain false, so a caller that had
    // already blocked the list keeps it blocked.
    const bool blocked = m_list->blockSignals(true);
    m_list->clear();
    for (const Candidate *c : std::as_const(shown)) {
        QString text = c->name;
        if (!c->username.isEmpty())
            text += QStringLiteral("   @") + c->username;
        auto *item = new QListWidgetItem(face(*c), text);
        item->setData(Qt::UserRole, c->id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(chosen.contains(c->id) ? Qt::Checked : Qt::Unchecked);
        m_list->addItem(item);
    }
    m_list->blockSignals(blocked);
}

void PeoplePicker::searchServer()
{
    const QString q = query();
    // A single character still filters the local list; it just sends no request.
    if (q.size() < 2)
        return;
    Api::get()->authorized(QStringLiteral("GET"), searchPath(q), guarded(this, [this, q](const Reply &r) {
        // Only the answer for what the field says now counts.
        if (query() != q)
            return;
        const QJsonValue data = r.data();
        // The reply may be a bare array or an object with an "items" array. Anything else yields
        // no items, and the list is only redrawn.
        const QJsonArray items = data.isArray() ? data.toArray() : data.toObject().value(QStringLiteral("items")).toArray();
        for (const QJsonValue &item : items) {
            // An id already in the pool is overwritten, so the reply's name and avatar win. People
            // found stay in the pool for later queries.
            if (std::optional<Candidate> c = m_read(item))
                candidates.insert(c->id, *c);
        }
        fill();
    }));
}

void PeoplePicker::unchoose(const QSet<QString> &ids)
{
    // The set is cut first and covers people filtered out of view; the loop below only mends the
    // visible rows.
    chosen.subtract(ids);
    // Otherwise each setCheckState would run toggled(), which replaces the status text with the
    // count.
    const bool blocked = m_list->blockSignals(true);
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        if (ids.contains(item->data(Qt::UserRole).toString()))
            item->setCheckState(Qt::Unchecked);
    }
    m_list->blockSignals(blocked);
}

void PeoplePicker::showCount()
{
    m_status->setText(chosen.isEmpty() ? QString() : QStringLiteral("Выбрано: %1").arg(chosen.size()));
}

void PeoplePicker::toggled(QListWidgetItem *item)
{
    const QString id = item->data(Qt::UserRole).toString();
    if (item->checkState() == Qt::Checked)
        chosen.insert(id);
    else
        chosen.remove(id);
    showCount();
}

QIcon PeoplePicker::face(const Candidate &c)
{
    // An unknown id gets an empty Face here, whose null icon forces the first drawing. Later
    // refills reuse the icon while url and name stay the same.
    Face &f = m_faces[c.id];
    if (f.icon.isNull() || f.url != c.avatarUrl || f.name != c.name) {
        f.url = c.avatarUrl;
        f.name = c.name;
        f.icon = QIcon(round(c.avatarUrl, c.name, c.id, kFacePx));
        ++m_drawn;
    }
    return f.icon;
}

void PeoplePicker::imageReady(const QString &url)
{
    // The picture came after the initials were drawn: redraw those faces and
    // give the rows in view the new ones.
    QSet<QString> ids;
    for (auto it = m_faces.begin(); it != m_faces.end(); ++it) {
        if (!it->url.isEmpty() && it->url == url) {
            // A null icon marks the face as stale. People out of view are redrawn only when a
            // refill shows them.
            it->icon = QIcon();
            ids.insert(it.key());
        }
    }
    if (ids.isEmpty())
        return;
    // setIcon also raises itemChanged, which would overwrite the status text through toggled().
    const bool blocked = m_list->blockSignals(true);
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        const auto c = candidates.constFind(item->data(Qt::UserRole).toString());
        if (c != candidates.constEnd() && ids.contains(c->id))
            item->setIcon(face(*c));
    }
    m_list->blockSignals(blocked);
}

} // namespace manage
