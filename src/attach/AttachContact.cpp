// The contact sheet: people of the user's own data (saved contact names,
// direct-chat partners, members of groups and channels), filtered locally,
// then the service's user search; a click sends the person's card.

#include "attach/AttachWindows.h"

#include "core/Api.h"
#include "core/Store.h"
#include "look/ModalCard.h"
#include "look/Paint.h"
#include "look/ScrollThumb.h"
#include "look/Theme.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace attach {

namespace {

constexpr int kLookUps = 80; // saved contacts completed from the service, at most
constexpr int kSearchDelayMs = 300;
// Shorter queries are not sent to the service; the local list is filtered from the first character
// on.
constexpr int kMinQuery = 2;

const QString kHint = QStringLiteral(
    "Адресная книга телефона ещё не пришла на сервер — откройте «Контакты» в приложении на телефоне. Пока здесь "
    "люди из ваших чатов, а поиском можно найти любого.");

// One person offered.
struct One {
    QString id;
    QString name;
    QString username; // without "@"
    QString avatar;
};

void sortByName(QList<One> &list)
{
    std::sort(list.begin(), list.end(),
        [](const One &a, const One &b) { return QString::localeAwareCompare(a.name, b.name) < 0; });
}

// What the sheet's handlers share while it lives.
struct Sheet {
    QList<One> all;     // known locally, in display order
    QList<One> results; // the latest server search
    // These become null when the card's widgets are destroyed, while a handler may still hold the
    // sheet through its shared pointer.
    QPointer<QLineEdit> search;
    QPointer<QListWidget> list;
    QPointer<QTimer> timer;
    QString me;
};

// The search text as a query: trimmed, every "@" dropped.
QString queryOf(const QLineEdit *field) { return field ? field->text().trimmed().remove(QLatin1Char('@')) : QString(); }

// The local list: saved contacts by name, direct partners in chat order,
// other members by name; each person once, in the first group that offers
// them. Ids of saved contacts the chats do not know go to lookUps.
QList<One> localPeople(const QString &me, QStringList &lookUps, int &savedCount)
{
    const Store *store = Store::get();
    // Members of all chats by id. Someone in several chats keeps the record from the last chat
    // visited, since insert replaces.
    QHash<QString, Person> people;
    for (const Chat &chat : store->chats) {
        for (auto it = chat.members.cbegin(); it != chat.members.cend(); ++it)
            people.insert(it.key(), it.value());
    }

    QSet<QString> seen;
    QList<One> saved;
    for (auto it = store->contactNames.cbegin(); it != store->contactNames.cend(); ++it) {
        if (it.key() == me)
            continue;
        const auto person = people.constFind(it.key());
        const bool known = person != people.cend();
        // Only people the chats know can be recognized as bots here; an unknown id stays in the
        // list and is looked up later.
        if (known && person->isBot)
            continue;
        saved.append(
            One{it.key(), it.value(), known ? person->username : QString(), known ? person->avatarUrl : QString()});
        seen.insert(it.key());
        if (!known)
            lookUps.append(it.key());
    }
    sortByName(saved);
    savedCount = int(saved.size());
    QList<One> all = saved;

    for (const Chat &chat : store->chats) {
        // Skips direct chats without a partner and a chat with oneself.
        if (!chat.isDirect() || chat.peerId.isEmpty() || chat.peerId == me)
            continue;
        // If the partner is not among the members this is a default Person, so the row falls back
        // to the chat's title and avatar.
        const Person peer = chat.members.value(chat.peerId);
        if (peer.isBot || seen.contains(chat.peerId))
            continue;
        seen.insert(chat.peerId);
        all.append(One{chat.peerId, chat.title(me), peer.username,
            peer.avatarUrl.isEmpty() ? chat.shownAvatar() : peer.avatarUrl});
    }

    QList<One> members;
    for (const Chat &chat : store->chats) {
        if (chat.isDirect())
            continue;
        for (auto it = chat.members.cbegin(); it != chat.members.cend(); ++it) {
            const Person &p = it.value();
            // Members without a display name are left out, as the row would have nothing to show.
            // The seen set also covers someone who shares several groups.
            if (it.key() == me || p.isBot || p.displayName.isEmpty() || seen.contains(it.key()))
                continue;
            seen.insert(it.key());
            members.append(One{it.key(), p.displayName, p.username, p.avatarUrl});
        }
    }
    sortByName(members);
    // Appended after its own sort, so the three groups stay in order instead of being mixed by
    // name.
    all.append(members);
    return all;
}

void addRow(QListWidget *list, const One &one)
{
    // 72 pixels at a ratio of 2 make 36 logical pixels, the icon size pickContact sets, so the
    // avatar stays sharp on dense screens.
    QPixmap avatar(72, 72);
    avatar.fill(Qt::transparent);
    {
        QPainter p(&avatar);
        p.setRenderHint(QPainter::Antialiasing);
        paint::avatar(p, QRectF(0, 0, 72, 72), one.avatar, one.name, one.id, QString());
    }
    avatar.setDevicePixelRatio(2);
    QString text = one.name;
    if (!one.username.isEmpty())
        text += QStringLiteral("   @") + one.username;
    auto *item = new QListWidgetItem(QIcon(avatar), text);
    // The id and the plain name are kept with the item because its text may also contain the user
    // name, which must not end up in the card that is sent.
    item->setData(Qt::UserRole, one.id);
    item->setData(Qt::UserRole + 1, one.name);
    list->addItem(item);
}

// Refills the list from scratch: local people who match the query first, then the service's hits.
// Called after every change to the text, the results or the looked-up details.
void rebuild(Sheet &sheet)
{
    if (!sheet.list)
        return;
    sheet.list->clear();
    const QString query = queryOf(sheet.search);
    QSet<QString> added;
    // A person found both locally and by the service gets one row, the local one, since it is
    // added first.
    const auto add = [&](const One &one) {
        if (added.contains(one.id))
            return;
        added.insert(one.id);
        addRow(sheet.list, one);
    };
    for (const One &one : std::as_const(sheet.all)) {
        if (query.isEmpty() || one.name.contains(query, Qt::CaseInsensitive)
            || one.username.contains(query, Qt::CaseInsensitive))
            add(one);
    }
    // Not filtered again: the match was the service's to make, and the results are cleared
    // whenever the text changes.
    for (const One &one : std::as_const(sheet.results))
        add(one);
}

// Fills in the user name and avatar of saved contacts the chats do not know.
void lookUp(QObject *owner, const std::shared_ptr<Sheet> &sheet, const QStringList &ids)
{
    // Each id costs a request of its own, hence the limit; contacts beyond it keep their saved
    // name without a user name or avatar.
    for (const QString &id : ids.mid(0, kLookUps)) {
        Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/users/") + Api::seg(id),
            guarded(owner, [sheet, id](const Reply &r) {
                if (!r.ok())
                    return;
                const QJsonObject user = r.data().toObject();
                // The saved name is left as it is, so the list stays sorted and needs no new sort.
                for (One &one : sheet->all) {
                    if (one.id != id)
                        continue;
                    one.avatar = user.value(QStringLiteral("avatarUrl")).toString();
                    one.username = user.value(QStringLiteral("username")).toString();
                }
                rebuild(*sheet);
            }));
    }
}

void searchNow(QObject *owner, const std::shared_ptr<Sheet> &sheet)
{
    const QString query = queryOf(sheet->search);
    if (query.size() < kMinQuery)
        return;
    // Encoding keeps the query from breaking the URL: "a&b" becomes "a%26b". The result is pure
    // ASCII, so Latin-1 loses nothing.
    const QString path = QStringLiteral("/users/search?q=") + QString::fromLatin1(QUrl::toPercentEncoding(query));
    Api::get()->authorized(QStringLiteral("GET"), path, guarded(owner, [sheet, query](const Reply &r) {
        // A reply for an older text never replaces the hits of the current one.
        if (!r.ok() || queryOf(sheet->search) != query)
            return;
        // The hits may come as a bare array or under "items" in an object; anything else reads as
        // an empty array and clears the results.
        const QJsonValue data = r.data();
        const QJsonArray items
            = data.isArray() ? data.toArray() : data.toObject().value(QStringLiteral("items")).toArray();
        sheet->results.clear();
        for (const QJsonValue &v : items) {
            const QJsonObject o = v.toObject();
            const QString id = o.value(QStringLiteral("id")).toString();
            if (id.isEmpty() || id == sheet->me || o.value(QStringLiteral("isBot")).toBool())
                continue;
            QString name = o.value(QStringLiteral("displayName")).toString();
            const QString username = o.value(QStringLiteral("username")).toString();
            // A hit without a display name is listed under its user name.
            if (name.isEmpty())
                name = username;
            sheet->results.append(One{id, name, username, o.value(QStringLiteral("avatarUrl")).toString()});
        }
        rebuild(*sheet);
    }));
}

} // namespace

// Opens the sheet with local people already listed, then completes it from the network: lookUp
// adds details of saved contacts, and typing starts a search once the timer has run out.
void pickContact(QWidget *parent, const QString &chatId)
{
    ModalCard *card = detail::openCard(parent, QStringLiteral("Отправить контакт"), 420, 620);
    const Theme *t = Theme::get();
    // Shared by the handlers and the replies still on their way, so it lives as long as the last
    // of them.
    auto sheet = std::make_shared<Sheet>();
    sheet->me = Store::get()->me();

    auto *column = new QVBoxLayout;
    column->setContentsMargins(16, 0, 16, 4);
    column->setSpacing(0);
    card->body->addLayout(column, 1);

    auto *search = new QLineEdit(card->card);
    search->setPlaceholderText(QStringLiteral("Поиск по имени или @нику"));
    column->addWidget(search, 0);
    sheet->search = search;

    auto *list = new QListWidget(card->card);
    list->setIconSize(QSize(36, 36));
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // Keeps the keyboard in the search field while rows are clicked.
    list->setFocusPolicy(Qt::NoFocus);
    list->setMouseTracking(true);
    QPalette pal = list->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Highlight, t->hover);
        pal.setColor(g, QPalette::HighlightedText, t->text);
        pal.setColor(g, QPalette::Text, t->text);
    }
    list->setPalette(pal);
    ScrollThumb::attach(list);
    column->addWidget(list, 1);
    sheet->list = list;

    auto *timer = new QTimer(card);
    timer->setSingleShot(true);
    timer->setInterval(kSearchDelayMs);
    timer->setTimerType(Qt::PreciseTimer); // a coarse timer may fire 5 % early
    sheet->timer = timer;

    QStringList lookUps;
    int saved = 0;
    sheet->all = localPeople(sheet->me, lookUps, saved);
    rebuild(*sheet);
    if (saved == 0) {
        auto *hint = new QLabel(kHint, card->card);
        hint->setObjectName(QStringLiteral("heading"));
        hint->setWordWrap(true);
        // Index 1 lies between the search field and the list.
        column->insertWidget(1, hint);
    }

    // Old hits go at once, so they never stand under a new text. Each keystroke restarts the
    // single-shot timer, so fast typing leads to one search, 300 ms after the last key.
    QObject::connect(search, &QLineEdit::textChanged, card, [sheet] {
        sheet->results.clear();
        rebuild(*sheet);
        sheet->timer->start();
    });
    // The card is the context object, so the connection ends with it and the captured pointer is
    // not used afterwards.
    QObject::connect(timer, &QTimer::timeout, card, [card, sheet] { searchNow(card, sheet); });
    QObject::connect(list, &QListWidget::itemClicked, card, [card, chatId](QListWidgetItem *item) {
        const QString id = item->data(Qt::UserRole).toString();
        const QString name = item->data(Qt::UserRole + 1).toString();
        Store::get()->send(chatId, contactCard(name, id), false, QString());
        card->close();
    });
    // Comes after the list is filled, because the replies update entries already in sheet->all.
    lookUp(card, sheet, lookUps);

    card->show();
    card->raise();
    search->setFocus(Qt::OtherFocusReason);
}

} // namespace attach
