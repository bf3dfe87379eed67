// The track menu: a header describing the track, then download, like,
// the composer's page and, by ownership, edit and delete or a report.

#include "music/MusicForms.h"

#include "core/Api.h"
#include "core/Store.h"
#include "look/Icons.h"
#include "look/Question.h"
#include "look/Theme.h"
#include "music/Music.h"

#include <QDesktopServices>
#include <QHash>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <functional>

namespace {

// The fill of a liked track's heart in the music section.
const QColor kHeart(0xFF, 0x4D, 0x7A);

struct Reason {
    const char *code;
    const char *text;
};

const Reason kReasons[] = {
    {"other", "Чужая музыка / нарушение прав"},
    {"abuse", "Оскорбления"},
    {"violence", "Насилие"},
    {"porn", "Непристойное"},
    {"spam", "Спам"},
    {"fraud", "Мошенничество"},
};

void toast(const QString &text) { emit Store::get()->problem(text); }

// A callback that runs only while the menu's parent lives: what the caller
// gave usually points into it, and answers arrive after it may have closed.
template <typename... Args>
std::function<void(Args...)> whileAlive(QWidget *parent, std::function<void(Args...)> f)
{
    if (!f)
        return {};
    return [owner = QPointer<QWidget>(parent), hadOwner = parent != nullptr, f = std::move(f)](Args... args) {
        if (!hadOwner || owner)
            f(args...);
    };
}

bool webLink(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// A composer's description as rich text: every character escaped, spaces
// and line breaks kept, and only http and https addresses made into links.
QString describe(const QString &text, const QColor &linkColour)
{
    static const QRegularExpression link(QStringLiteral("https?://[^\\s<>\"']+[^\\s<>\"'.,;:!?)\\]]"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QString html;
    qsizetype at = 0;
    auto plain = [&html](const QString &part) {
        html += part.toHtmlEscaped();
    };
    for (auto it = link.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        plain(text.mid(at, m.capturedStart() - at));
        const QUrl url(m.captured(), QUrl::StrictMode);
        if (webLink(url)) {
            html += QStringLiteral("<a href=\"%1\" style=\"color: %2;\">%3</a>")
                        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), linkColour.name(),
                            m.captured().toHtmlEscaped());
        } else {
            plain(m.captured());
        }
        at = m.capturedEnd();
    }
    plain(text.mid(at));
    return QStringLiteral("<p style=\"white-space: pre-wrap; margin: 0;\">%1</p>").arg(html);
}

QLabel *label(QWidget *parent, const QString &text, Qt::TextFormat format, const QString &style)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(format);
    l->setText(text);
    l->setStyleSheet(style);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

// The header: title, "composer · genre · length" and the description.
QWidget *header(QMenu *menu, const music::Song &song)
{
    const Theme *theme = Theme::get();
    auto *box = new QWidget(menu);
    box->setFixedWidth(300);
    auto *lay = new QVBoxLayout(box);
    lay->setContentsMargins(12, 10, 12, 6);
    lay->addWidget(label(box, QStringLiteral("<b>%1</b>").arg(song.title.toHtmlEscaped()), Qt::RichText,
        QStringLiteral("color: %1; font-size: 15px;").arg(theme->text.name())));

    // The composer's part stays even when empty: the line then starts " · ".
    QStringList meta{song.composerName};
    if (!song.genre.isEmpty())
        meta << song.genre;
    meta << music::mmss(song.durationMs);
    lay->addWidget(label(box, meta.join(QStringLiteral(" · ")), Qt::PlainText,
        QStringLiteral("color: %1; font-size: 12px;").arg(theme->muted.name())));

    if (!song.description.isEmpty()) {
        QLabel *about = label(box, describe(song.description, theme->accent), Qt::RichText,
            QStringLiteral("color: %1; font-size: 13px; padding-top: 4px;").arg(theme->secondaryText.name()));
        about->setTextInteractionFlags(
            Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        about->setOpenExternalLinks(false);
        QObject::connect(about, &QLabel::linkActivated, menu, [menu](const QString &link) {
            const QUrl url(link, QUrl::StrictMode);
            if (!webLink(url))
                return;
            menu->close();
            QDesktopServices::openUrl(url);
        });
        lay->addWidget(about);
    }
    // A menu sizes its widgets by their size hint, which does not follow
    // the wrapped labels' height at this width.
    box->setFixedHeight(box->heightForWidth(box->width()));
    return box;
}

// A request whose answer is a toast: `done` on success, the service's error
// otherwise. Dropped when the account changed meanwhile.
void ask(const QString &method, const QString &path, const QJsonObject &body, const QString &doneText,
    std::function<void()> done)
{
    const quint64 gen = music::Account::get()->generation();
    Api::get()->authorized(method, path, body, [gen, doneText, done = std::move(done)](const Reply &r) {
        if (gen != music::Account::get()->generation())
            return;
        if (!r.ok()) {
            toast(r.error());
            return;
        }
        toast(doneText);
        if (done)
            done();
    });
}

} // namespace

namespace musicui {

void songMenu(QWidget *parent, const music::Song &song, QPoint globalPos,
    std::function<void(const music::Song &)> onSong, std::function<void()> onChange,
    std::function<void(const QString &)> onComposer)
{
    const Theme *theme = Theme::get();
    const auto tinted = [](const char *name, const QColor &colour) {
        return icons::icon(QLatin1String(name), colour);
    };
    const QColor secondary = theme->secondaryText;
    const QPointer<QWidget> owner(parent);
    onSong = whileAlive(parent, std::move(onSong));
    onChange = whileAlive(parent, std::move(onChange));
    onComposer = whileAlive(parent, std::move(onComposer));

    // Each entry's work, run once the menu's loop has ended, on the copy of
    // the song taken here.
    QHash<QAction *, std::function<void()>> work;
    const QPointer<QMenu> menu = new QMenu(parent);
    auto *head = new QWidgetAction(menu);
    head->setDefaultWidget(header(menu, song));
    menu->addAction(head);
    menu->addSeparator();

    if (!song.hidden && (song.canDownload || song.own())) {
        work.insert(menu->addAction(tinted("download", secondary), QStringLiteral("Скачать")),
            [parent, song] { download(parent, song); });
    }
    if (!song.hidden) {
        QAction *like = song.liked
            ? menu->addAction(tinted("react", kHeart), QStringLiteral("Убрать из избранного"))
            : menu->addAction(tinted("react", secondary), QStringLiteral("В избранное"));
        work.insert(like, [song, onSong] {
            music::like(song, [copy = music::Song(song), onSong](bool liked, int likes) mutable {
                copy.liked = liked;
                copy.likes = likes;
                music::Player::get()->updateSong(copy);
                if (onSong)
                    onSong(copy);
            });
        });
    }
    work.insert(menu->addAction(tinted("music", secondary), QStringLiteral("Профиль композитора")),
        [id = song.composerId, onComposer] {
        if (onComposer)
            onComposer(id);
    });

    if (song.own()) {
        work.insert(menu->addAction(tinted("edit", secondary), QStringLiteral("Изменить трек")),
            [parent, song, onChange] { editTrack(parent, song, onChange); });
        work.insert(menu->addAction(tinted("delete", theme->danger), QStringLiteral("Удалить трек")),
            [parent, song, onChange] {
            if (question::yesNo(parent, QStringLiteral("Удалить трек?"),
                    QStringLiteral("«%1» пропадёт из «Музыки» и у тех, кто его отметил.").arg(song.title))) {
                ask(QStringLiteral("DELETE"), QStringLiteral("/music/tracks/") + Api::seg(song.id), QJsonObject(),
                    QStringLiteral("Трек удалён"), onChange);
            }
        });
    } else {
        QMenu *report = menu->addMenu(tinted("shield", theme->danger), QStringLiteral("Пожаловаться"));
        for (const Reason &r : kReasons) {
            const QString code = QLatin1String(r.code);
            const QString comment = code == QLatin1String("other") ? QStringLiteral("Нарушение авторских прав") : QString();
            work.insert(report->addAction(QString::fromUtf8(r.text)), [id = song.id, code, comment] {
                ask(QStringLiteral("POST"), QStringLiteral("/music/tracks/%1/report").arg(Api::seg(id)),
                    QJsonObject{{QStringLiteral("reason"), code}, {QStringLiteral("comment"), comment}},
                    QStringLiteral("Спасибо, жалоба отправлена модераторам"), {});
            });
        }
    }

    QAction *chosen = menu->exec(globalPos);
    // The parent may have closed during the menu's loop and taken the menu
    // with it; then nothing more is done.
    if (!menu)
        return;
    const std::function<void()> run = work.value(chosen);
    delete menu.data();
    if (run && (!parent || owner))
        run();
}

} // namespace musicui
