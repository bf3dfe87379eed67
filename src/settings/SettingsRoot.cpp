/*
 * Assembles the bottom page of the settings window from the store's profile, the session's parked
 * accounts and the theme. Texts and photos are read while the page is built, so its rows show the
 * state of that moment. A static table drives the entry cards, with a few page numbers treated
 * specially in the loop. Clicks either open another page, run a method of the window, or emit
 * switchAccount, addAccount or signOut for whoever listens.
 */
#include "settings/SettingsWindow.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "BuildConfig.h"
#include "attach/ImageViewer.h"
#include "core/Session.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "model/Models.h"
#include "settings/SettingsKit.h"
#include "update/UpdateViews.h"

using settings::Row;

namespace {

// The mode text of the theme row: the night schedule wins over the choice.
QString modeText(const Theme *t)
{
    // The schedule is treated as one more mode here, so a single chain of tests covers both
    // sources. A mode that matches none of the three tests gets the system wording.
    const QString mode = t->nightSchedule ? QStringLiteral("schedule") : t->mode();
    if (mode == QLatin1String("light"))
        return QStringLiteral("светлая");
    if (mode == QLatin1String("dark"))
        return QStringLiteral("тёмная");
    if (mode == QLatin1String("schedule"))
        return QStringLiteral("ночью тёмная");
    return QStringLiteral("как в системе");
}

QString themeSummary()
{
    const Theme *t = Theme::get();
    QString set;
    // An id that matches no set leaves the name empty, and the summary then starts with the
    // separator.
    for (const Theme::ColorSet &c : Theme::colorSets()) {
        if (c.id == t->colorSet)
            set = c.title;
    }
    return set + QStringLiteral(" · ") + modeText(t) + QStringLiteral(", обои, облака");
}

// The photo list of the gallery: the profile's non-empty photo URLs, else
// the own avatar alone, else nothing.
QStringList photoList(const QJsonObject &profile, const QString &avatar)
{
    QStringList out;
    // A missing or non-array member converts to an empty array, so the loop is simply skipped and
    // the avatar fallback below decides.
    for (const QJsonValue &v : profile.value(QLatin1String("avatars")).toArray()) {
        if (v.isString() && !v.toString().isEmpty())
            out.append(v.toString());
    }
    // The avatar is added only to an empty list, so it never appears next to the profile's own
    // photos.
    if (out.isEmpty() && !avatar.isEmpty())
        out.append(avatar);
    return out;
}

struct Entry {
    // Counted from 1: rootPage uses card - 1 as the index into its four frames, so the value must
    // stay within 1 to 4.
    int card;
    // Null for the theme row, which gets a sun or moon later, and for the VIP row, which paints a
    // ring instead.
    const char *icon;
    const char *title;
    const char *subtitle;
    // 0 stands for the web site, which opens in the browser. rootPage also tests for 5 (theme) and
    // 6 (VIP), so renumbering those entries means changing the tests there as well.
    int page; // for SettingsWindow::openPage
};

// The entry rows below the account card; the theme and VIP rows are built
// apart because their icon and subtitle follow the state.
const Entry kEntries[] = {
    {1, "person", "Аккаунт", "Номер, имя пользователя, «О себе»", 1},
    {1, "unmute", "Уведомления", "Сообщения, упоминания, значок на панели задач", 2},
    {1, "download", "Данные и память", "Кэш и папка загрузок", 8},
    {1, "read", "Конфиденциальность", "Время захода, номер, кто может писать", 3},
    {1, "phone", "Устройства", "Управление активными сеансами", 4},
    {1, nullptr, "Темы и чаты", nullptr, 5},
    {1, "settings", "Интерфейс", "Язык, отправка по Enter, трей, автозапуск", 9},
    {2, nullptr, "Тарвело VIP", nullptr, 6},
    {2, "react", "Монеты Тарвело", "Баланс, покупка, история", 10},
    {2, "channel", "Тарвело для Бизнеса", "Каналы, группы, боты", 11},
    {3, "link", "Официальный сайт", nullptr, 0},
    {3, "info", "Вопросы о Тарвело", nullptr, 12},
    {3, "group", "О нас", nullptr, 13},
    {3, "shield", "Политика конфиденциальности", nullptr, 14},
};

} // namespace

QString SettingsWindow::webHost()
{
    const QString host = QUrl(QStringLiteral(TARV_SERVICE_ORIGIN)).host();
    // The prefix is four characters long, so mid(4) keeps what follows it: "api.site" becomes
    // "site". A host without the prefix is returned whole.
    return host.startsWith(QLatin1String("api.")) ? host.mid(4) : host;
}

QUrl SettingsWindow::webPage(const QString &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(webHost());
    // With a host set, a non-empty path has to begin with a slash, otherwise QUrl treats the whole
    // address as invalid.
    url.setPath(path);
    return url;
}

// The bottom page: the photo gallery with the account card over its lower
// edge, the entry cards, sign-out and the footer with the version.
QWidget *SettingsWindow::rootPage()
{
    const Person &me = Store::get()->profile;
    const Session *session = Session::get();
    const Theme *theme = Theme::get();

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(10);

    // ---- the gallery
    auto *banner = new settings::Banner(page);
    banner->phone = str(profile, "phoneNumber");
    banner->photos = photoList(profile, me.avatarUrl);
    banner->overlap = 24;
    // The banner's callbacks hold this guarded pointer instead of a bare this, so a call that
    // comes after the window is gone does nothing.
    QPointer<SettingsWindow> card(this);
    banner->onClose = [card] {
        if (card)
            card->close();
    };
    banner->onAdd = [card] {
        if (card)
            card->pickAvatar();
    };
    // The list is captured by value, so the index is looked up in the photos the banner was given
    // here, even if the profile changes while the page is open.
    banner->onOpen = [card, photos = banner->photos](int i) {
        if (card && !photos.isEmpty())
            ImageViewer::show(card, photos, i);
    };
    banner->onMakeMain = [card](const QString &url) {
        if (card)
            card->makeMain(url);
    };
    banner->onDelete = [card](const QString &url) {
        if (card)
            card->deletePhoto(url);
    };

    // ---- the account card
    QVBoxLayout *rows = nullptr;
    QFrame *accounts = settings::cardFrame(page, rows);
    const QString phone = str(profile, "phoneNumber");
    auto *current = new Row(QString(), me.displayName,
        phone.isEmpty() ? QStringLiteral("Текущий аккаунт") : QStringLiteral("Текущий аккаунт · ") + phone, accounts,
        false, false);
    current->avatar = true;
    current->avatarUrl = me.avatarUrl;
    current->avatarName = me.displayName;
    current->avatarKey = me.id;
    // The current account is shown for information only; the parked rows below are the ones that
    // react to a click.
    current->setPassive();
    rows->addWidget(current);
    // Most recently parked first, as the session keeps them.
    for (const Session::Parked &parked : session->parked) {
        auto *row = new Row(QString(), parked.name.isEmpty() ? QStringLiteral("Аккаунт") : parked.name, parked.phone,
            accounts, false, false);
        row->avatar = true;
        row->avatarUrl = parked.avatar;
        row->avatarName = parked.name;
        row->avatarKey = parked.userId;
        row->setToolTip(QStringLiteral("Переключиться"));
        // The id is copied into the handler because the parked entry is only a reference into the
        // session's list, which may have changed by the time of the click.
        row->onClick = [this, id = parked.userId] { emit switchAccount(id); };
        rows->addWidget(row);
    }
    // The + 1 counts the current account. With a limit of 3 and two accounts parked, 2 + 1 < 3 is
    // false and the row is left out; with one parked it is shown. The limit is asked for with
    // whether the user has ring colours.
    if (session->parked.size() + 1 < session->limit(!me.vipRingColors.isEmpty())) {
        auto *add
            = new Row(QStringLiteral("plus"), QStringLiteral("Добавить аккаунт"), QString(), accounts, false, false);
        add->onClick = [this] { emit addAccount(); };
        rows->addWidget(add);
    }
    auto *hero = new settings::Hero(page, banner, accounts);
    layout->addWidget(hero);

    // ---- the entry cards
    auto *column = new QVBoxLayout;
    column->setContentsMargins(12, 0, 12, 0);
    column->setSpacing(10);
    // All four cards are created up front so that the table can address them by number. The
    // entries fill the first three, and the last is left for sign-out.
    QFrame *frames[4] = {};
    QVBoxLayout *cardRows[4] = {};
    for (int i = 0; i < 4; ++i)
        frames[i] = settings::cardFrame(page, cardRows[i]);
    // Empty when there is no expiry date or it has passed; the VIP row's subtitle and emoji both
    // depend on that.
    const QString vipDate = settings::vipUntil(profile);
    for (const Entry &e : kEntries) {
        QString icon = e.icon ? QString::fromUtf8(e.icon) : QString();
        QString subtitle = e.subtitle ? QString::fromUtf8(e.subtitle) : QString();
        if (e.page == 5) {
            icon = theme->dark ? QStringLiteral("moon") : QStringLiteral("sun");
            subtitle = themeSummary();
        } else if (e.page == 6) {
            subtitle = vipDate.isEmpty() ? QStringLiteral("Что даёт подписка")
                                         : QStringLiteral("Значок, обводка · до ") + vipDate;
        } else if (e.page == 0) {
            subtitle = webHost();
        }
        // Icon and subtitle must be final by now, because the Row constructor picks its fixed
        // height by whether the subtitle is empty.
        auto *row = new Row(icon, QString::fromUtf8(e.title), subtitle, frames[e.card - 1]);
        if (e.page == 6) {
            // Always the emblem: the default ring names no colour of its own.
            row->ring = me.vipRingColors.isEmpty() ? QStringLiteral("default") : me.vipRingColors;
            // The status emoji fills the ring only while the subscription runs. Without it the row
            // paints a star there.
            if (!vipDate.isEmpty())
                row->emoji = me.statusEmoji;
        }
        if (e.page == 0) {
            row->onClick = [] { QDesktopServices::openUrl(webPage()); };
        } else {
            row->onClick = [this, n = e.page] { openPage(n); };
        }
        cardRows[e.card - 1]->addWidget(row);
    }
    auto *signOutRow = new Row(QStringLiteral("logout"), QStringLiteral("Выйти"), QString(), frames[3], true, false);
    signOutRow->onClick = [this] { confirmSignOut(); };
    cardRows[3]->addWidget(signOutRow);
    for (QFrame *f : frames)
        column->addWidget(f);

    // ---- the footer
    QLabel *footer
        = settings::hint(QStringLiteral("Тарвело (%1) %2<br><a href='check' style='color:%3; text-decoration:none'>"
                                        "Проверить обновления</a>")
                             .arg(settings::systemName().toHtmlEscaped(), QStringLiteral(TARV_VERSION),
                                 theme->accent.name(QColor::HexRgb)),
            page);
    // The footer is parsed as HTML for the sake of its link, which is why the system name is
    // escaped before it goes into the text.
    footer->setTextFormat(Qt::RichText);
    footer->setAlignment(Qt::AlignHCenter);
    footer->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    footer->setObjectName(QStringLiteral("muted"));
    // The label does not open links by itself, so activating one only emits this signal. The href
    // "check" is never read, as the footer has a single link.
    connect(footer, &QLabel::linkActivated, this, [this] { UpdateWindow::checkNow(this); });
    column->addWidget(footer);

    layout->addLayout(column);
    layout->addStretch(1);
    return settings::scrolled(page);
}

void SettingsWindow::confirmSignOut()
{
    // The question box runs its own event loop, and the window can be destroyed before it returns.
    // This pointer then reads as null.
    QPointer<SettingsWindow> self(this);
    QMessageBox::StandardButton answer = QMessageBox::No;
    {
        // The inner scope ends the hold as soon as the question is answered, before close() is
        // called below.
        const Hold hold(this);
        answer = QMessageBox::question(this, QStringLiteral("Выйти?"),
            QStringLiteral("Выйти из аккаунта на этом компьютере?"), QMessageBox::Yes | QMessageBox::No);
    }
    // The pointer is tested before any member is touched; a closed or dismissed box counts as No.
    if (!self || answer != QMessageBox::Yes)
        return;
    // The window is closed first, so those listening to signOut run after it has been asked to go.
    close();
    emit signOut();
}
