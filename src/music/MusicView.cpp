// The music section's data: loading the tabs, searching, composer pages,
// reloading after a change, and what each clickable area does.

#include "music/MusicView.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>

#include "core/Api.h"
#include "core/Store.h"
#include "look/ScrollThumb.h"
#include "look/Theme.h"
#include "look/WebLink.h"
#include "media/Images.h"
#include "music/MusicForms.h"

namespace {

// Loads and keeps the lists behind the music section and carries out what its clickable areas ask
// for. Tab, search and composer requests remember the account generation they were sent under, and
// an answer from an earlier one is dropped. A list that arrives is first corrected by likes
// answered in the meantime, then stored, and the viewport repaints from it. An account change
// empties the data and marks it stale until the section is shown or asked for again. act routes a
// hit to the matching row, page or form.
QString feedPath(MusicView::Tab tab)
{
    if (tab == MusicView::Liked)
        return QStringLiteral("/music/liked");
    return QStringLiteral("/music/feed?sort=%1&take=40")
        .arg(tab == MusicView::New ? QStringLiteral("new") : QStringLiteral("popular"));
}

} // namespace

MusicView::MusicView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(40);
    ScrollThumb::attach(this);

    searchEdit = new QLineEdit(viewport());
    searchEdit->setPlaceholderText(QStringLiteral("Треки, композиторы, жанры"));
    searchEdit->setClearButtonEnabled(true);

    debounce = new QTimer(this);
    debounce->setSingleShot(true);
    debounce->setInterval(300);
    // Each edit restarts the 300 ms, so the search runs once typing pauses and not per letter.
    connect(searchEdit, &QLineEdit::textChanged, debounce, qOverload<>(&QTimer::start));
    connect(debounce, &QTimer::timeout, this, [this] { search(searchEdit->text().trimmed()); });

    equaliser = new QTimer(this);
    // One start gives one repaint; a running animation has to start it again each time.
    equaliser->setSingleShot(true);
    equaliser->setInterval(60);
    connect(equaliser, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));

    // An image arriving for a cover or banner that is on screen.
    connect(Images::get(), &Images::ready, viewport(), qOverload<>(&QWidget::update));
    connect(music::Player::get(), &music::Player::changed, viewport(), qOverload<>(&QWidget::update));
    gen = music::Account::get()->generation();
    connect(music::Account::get(), &music::Account::changed, this, &MusicView::accountChanged);
    // The search field is a real widget above painted content, so scrolling does not carry it
    // along; placeSearch moves it.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        placeSearch();
        viewport()->update();
    });
    // Row texts of a few screens (their fonts follow the theme).
    m_kept.setMaxCost(12 * 1024 * 1024);
    connect(Theme::get(), &Theme::changed, this, [this] {
        // The kept pictures hold the old theme's colours and fonts, so they go before the repaint.
        m_kept.clear();
        restyle();
        viewport()->update();
    });
    restyle();
    placeSearch();
}

// The colours are written into the style sheet as text, which is why a theme change has to run
// this again.
void MusicView::restyle()
{
    const Theme *t = Theme::get();
    searchEdit->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; "
                                             "border-radius: 18px; padding: 8px 14px; font-size: 14px; }")
            .arg(t->dark ? QStringLiteral("rgba(255,255,255,0.10)") : QStringLiteral("rgba(255,255,255,0.75)"),
                t->text.name()));
}

void MusicView::accountChanged()
{
    const quint64 now = music::Account::get()->generation();
    // A change within the same generation only needs the repaint at the end.
    if (now != gen) {
        gen = now;
        lists.clear();
        loaded.clear();
        results.clear();
        likeMarks.clear();
        tabAsked.clear();
        page = music::ComposerPage();
        pageLoaded = false;
        onPage = false;
        tab = Popular;
        // A search still waiting in the timer would otherwise run the former account's text.
        debounce->stop();
        {
            // With signals on, clearing the field would start the debounce again.
            const QSignalBlocker quiet(searchEdit);
            searchEdit->clear();
        }
        query.clear();
        searchEdit->show();
        stale = true;
        // The shell moves to the next account and then shows its main page
        // or the sign-in: a section still on screen once that is done
        // belongs to the account now signed in.
        QTimer::singleShot(0, this, &MusicView::freshen);
    }
    viewport()->update();
}

void MusicView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // Shown again after an account change (the sign-in done, the window
    // back from the tray); a showHome that follows at once makes this moot.
    if (stale)
        QTimer::singleShot(0, this, &MusicView::freshen);
}

void MusicView::freshen()
{
    // Checked when the timer fires: a showHome or openComposer in between has cleared stale, and a
    // hidden section keeps it set for the next showEvent.
    if (stale && isVisible())
        showHome();
}

void MusicView::showHome()
{
    stale = false;
    onPage = false;
    searchEdit->show();
    verticalScrollBar()->setValue(0);
    music::Account::get()->load();
    // Asked for even when the tab was loaded before; the list already held stays on screen until
    // the answer replaces it.
    loadTab(tab);
    placeSearch();
    viewport()->update();
}

void MusicView::openComposer(const QString &userId)
{
    stale = false;
    onPage = true;
    page = music::ComposerPage();
    pageLoaded = false;
    page.id = userId;
    searchEdit->hide();
    verticalScrollBar()->setValue(0);
    const quint64 asked = gen;
    const quint64 likesAt = likeSeq;
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/music/composers/") + Api::seg(userId),
        QJsonObject(), guarded(this, [this, userId, asked, likesAt](const Reply &r) {
        // The user may have switched account or opened another composer while the request was
        // under way.
        if (asked != gen || page.id != userId)
            return;
        // Set on failure too, which ends the loading line.
        pageLoaded = true;
        if (r.ok()) {
            page = music::ComposerPage::parse(userId, r.data());
            keepNewerLikes(page.songs, likesAt);
        }
        viewport()->update();
    }));
    viewport()->update();
}

void MusicView::loadTab(Tab which)
{
    const quint64 asked = gen;
    const quint64 likesAt = likeSeq;
    // Two quick requests for one tab may take 5 and 6. tabAsked then holds 6, so the answer to 5
    // is dropped whichever lands first.
    const quint64 seq = ++askSeq;
    tabAsked.insert(which, seq);
    Api::get()->authorized(QStringLiteral("GET"), feedPath(which), QJsonObject(),
        guarded(this, [this, which, asked, likesAt, seq](const Reply &r) {
        if (asked != gen || tabAsked.value(which) != seq)
            return;
        loaded.insert(which, true);
        // A failed request leaves the tab's former list in place.
        if (r.ok()) {
            QList<music::Song> list = music::songs(r.data());
            keepNewerLikes(list, likesAt);
            lists.insert(which, list);
        }
        viewport()->update();
    }));
}

void MusicView::keepNewerLikes(QList<music::Song> &list, quint64 since) const
{
    if (likeSeq == since)
        return;
    for (music::Song &s : list) {
        const auto mark = likeMarks.constFind(s.id);
        // A list asked for at likeSeq 3 may miss a like answered as 4, so mark 4 overrides its
        // fields. Marks up to 3 were answered before the request, and there the list's own values
        // stand.
        if (mark != likeMarks.cend() && mark->seq > since) {
            s.liked = mark->liked;
            s.likes = mark->likes;
        }
    }
}

void MusicView::search(const QString &text)
{
    // Set before the request, because it both switches the home face to the results and identifies
    // the newest search. An emptied field thus also turns away answers still on their way.
    query = text;
    if (text.isEmpty()) {
        results.clear();
        viewport()->update();
        return;
    }
    const quint64 asked = gen;
    const quint64 likesAt = likeSeq;
    // Encoded so that characters such as & or # in the text stay part of q.
    Api::get()->authorized(QStringLiteral("GET"),
        QStringLiteral("/music/search?q=") + QString::fromLatin1(QUrl::toPercentEncoding(text)), QJsonObject(),
        guarded(this, [this, text, asked, likesAt](const Reply &r) {
        if (asked != gen || text != query)
            return;
        // Unlike a tab, a failed search empties the list: the former results belong to another
        // text.
        results = r.ok() ? music::songs(r.data()) : QList<music::Song>();
        keepNewerLikes(results, likesAt);
        viewport()->update();
    }));
}

void MusicView::reload()
{
    stale = false;
    music::Account::get()->load();
    if (onPage) {
        openComposer(page.id);
        return;
    }
    // Only the selected tab is asked for here; act loads another one when it is chosen.
    loaded.clear();
    loadTab(tab);
    if (!query.isEmpty())
        search(query);
}

QList<music::Song> &MusicView::shown()
{
    if (onPage)
        return page.songs;
    if (!query.isEmpty())
        return results;
    // operator[] adds an empty list for a tab without one, so an entry in lists does not show that
    // the tab was answered; loaded does.
    return lists[tab];
}

void MusicView::forEachCopy(const QString &id, const std::function<void(music::Song &)> &change)
{
    const auto each = [&](QList<music::Song> &list) {
        for (music::Song &s : list) {
            if (s.id == id)
                change(s);
        }
    };
    each(results);
    each(page.songs);
    for (const int t : {Popular, New, Liked}) {
        // Tested first because operator[] would create the missing list.
        if (lists.contains(t))
            each(lists[t]);
    }
}

void MusicView::playRow(int row)
{
    const QList<music::Song> &list = shown();
    if (row < 0 || row >= list.size())
        return;
    music::Player *player = music::Player::get();
    // Compared by id, so a click on the current song toggles it even when the queue was started
    // from another list.
    if (player->index >= 0 && player->index < player->queue.size()
        && player->queue.at(player->index).id == list.at(row).id) {
        player->toggle();
        return;
    }
    player->play(list, row);
}

void MusicView::likeRow(int row)
{
    const QList<music::Song> &list = shown();
    if (row < 0 || row >= list.size())
        return;
    // Copied, since the list may be replaced or emptied before the answer comes.
    const music::Song song = list.at(row);
    music::like(song, [view = QPointer<MusicView>(this), song](bool liked, int likes) {
        if (!view)
            return;
        // The mark takes the next number first, so any list asked for before this answer is
        // corrected when it lands.
        view->likeMarks.insert(song.id, LikeMark{liked, likes, ++view->likeSeq});
        view->forEachCopy(song.id, [&](music::Song &s) {
            s.liked = liked;
            s.likes = likes;
            music::Player::get()->updateSong(s);
        });
        // The like may have added the track to this tab or removed it, which changing the copies
        // cannot show.
        if (view->tab == Liked)
            view->loadTab(Liked);
        view->viewport()->update();
    });
}

void MusicView::songMenu(int row, QPoint globalPos)
{
    const QList<music::Song> &list = shown();
    if (row < 0 || row >= list.size())
        return;
    // The menu's callbacks may run after the view is gone, so each one checks this pointer.
    const QPointer<MusicView> self(this);
    musicui::songMenu(this, list.at(row), globalPos,
        [self](const music::Song &changed) {
        if (!self)
            return;
        self->forEachCopy(changed.id, [&](music::Song &s) { s = changed; });
        self->viewport()->update();
    },
        [self] {
        if (self)
            self->reload();
    },
        [self](const QString &userId) {
        if (self)
            self->openComposer(userId);
    });
}

QUrl MusicView::linkUrl(const QString &text)
{
    return weblink::web(
        QUrl(text.startsWith(QLatin1String("http")) ? text : QStringLiteral("https://") + text, QUrl::TolerantMode));
}

void MusicView::act(const Hit &hit, bool right, QPoint globalPos)
{
    if (right) {
        if (hit.kind == QLatin1String("song"))
            songMenu(hit.index, globalPos);
        return;
    }
    const QPointer<MusicView> self(this);
    const QString &k = hit.kind;
    if (k == QLatin1String("tab")) {
        // A hit's index is -1 unless set, so the range is checked before the cast to Tab.
        if (hit.index < Popular || hit.index > Liked)
            return;
        tab = Tab(hit.index);
        loadTab(tab);
        viewport()->update();
    } else if (k == QLatin1String("close")) {
        emit closed();
    } else if (k == QLatin1String("apply")) {
        musicui::applyComposer(this, [] { music::Account::get()->load(); });
    } else if (k == QLatin1String("home")) {
        showHome();
    } else if (k == QLatin1String("mine")) {
        openComposer(Store::get()->me());
    } else if (k == QLatin1String("upload")) {
        musicui::uploadTrack(this, [self] {
            if (self)
                self->reload();
        });
    } else if (k == QLatin1String("profile")) {
        musicui::editProfile(this, [self] {
            if (self)
                self->reload();
        });
    } else if (k == QLatin1String("write")) {
        emit writeTo(page.id);
    } else if (k == QLatin1String("link")) {
        weblink::open(linkUrl(hit.link));
    } else if (k == QLatin1String("menu")) {
        songMenu(hit.index, globalPos);
    } else if (k == QLatin1String("like")) {
        likeRow(hit.index);
    } else if (k == QLatin1String("song")) {
        playRow(hit.index);
    }
}
