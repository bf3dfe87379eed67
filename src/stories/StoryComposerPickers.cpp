// The three small sheets the side panel opens beside itself: who may or may
// not see the story, a sticker for the current frame and a music track for
// the whole story. Each press of a button builds a new sheet that deletes
// itself when it closes; its results go straight into the composer.

#include "stories/StoryComposer.h"

#include "core/Api.h"
#include "core/Store.h"
#include "look/ScrollThumb.h"
#include "look/Emoji.h"
#include "look/Theme.h"
#include "media/Images.h"

#include <QIcon>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kSheetWidth = 380;
constexpr int kSheetHeight = 520;
constexpr int kCell = 72;
constexpr int kGrid = 84;
constexpr int kSearchDelayMs = 300;
constexpr double kStickerScale = 0.35;

// Item data of a music row beside the track id in Qt::UserRole.
constexpr int kTitleRole = Qt::UserRole + 1;
constexpr int kArtistRole = Qt::UserRole + 2;
constexpr int kAudioRole = Qt::UserRole + 3;
constexpr int kDurationRole = Qt::UserRole + 4;

// A frameless popup with a title, a search line and a list (or a grid of
// icons), styled like the side panel. As a popup it closes on a click
// outside it and on Escape, and deletes itself then.
class Picker : public QWidget {
public:
    Picker(QWidget *parent, const QString &title, bool grid)
        : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("side"));
        setAttribute(Qt::WA_StyledBackground);
        const Theme *t = Theme::get();
        setStyleSheet(StoryComposer::sideSheet()
            + QStringLiteral("QListWidget { background: transparent; border: none; color: %1; font-size: 14px; "
                             "outline: none; }"
                             "QListWidget::item { padding: 8px; border-radius: 8px; }"
                             "QListWidget::item:hover, QListWidget::item:selected { background: %2; color: %1; }"
                             // The tick boxes of the people list, drawn in the sheet's own colours.
                             "QListWidget::indicator { width: 14px; height: 14px; border: 2px solid %3; "
                             "border-radius: 5px; background: transparent; }"
                             "QListWidget::indicator:checked { background: %4; border-color: %4; "
                             "image: url(:/icons/check.svg); }")
                  .arg(t->text.name(), t->hover.name(QColor::HexArgb), t->muted.name(), t->accent.name()));

        auto *lay = new QVBoxLayout(this);
        lay->setContentsMargins(14, 12, 14, 12);
        auto *heading = new QLabel(title, this);
        heading->setObjectName(QStringLiteral("title"));
        lay->addWidget(heading);
        search = new QLineEdit(this);
        search->setPlaceholderText(QStringLiteral("Поиск"));
        lay->addWidget(search);
        list = new QListWidget(this);
        // Used by clicking only.
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setFocusPolicy(Qt::NoFocus);
        if (grid) {
            list->setViewMode(QListView::IconMode);
            list->setIconSize(QSize(kCell, kCell));
            list->setGridSize(QSize(kGrid, kGrid));
            list->setResizeMode(QListView::Adjust);
            list->setMovement(QListView::Static);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            search->hide();
        }
        ScrollThumb::attach(list); // the program's thin thumb, not the platform's bar
        lay->addWidget(list, 1);
        resize(kSheetWidth, kSheetHeight);
    }

    QLineEdit *search = nullptr;
    QListWidget *list = nullptr;
};

// Beside the side panel, to its left: the sheet's top level with the
// panel's top and its right edge 12 px short of the panel.
void place(Picker *sheet, const QWidget *composer)
{
    const QPoint corner = composer->mapToGlobal(QPoint(composer->width() - 400, 24));
    sheet->move(corner.x() - sheet->width() - 12, corner.y());
}

// Someone else's text in a row beside other fields: a direction override
// inside it must end with it.
QString outside(const QString &text) { return emoji::mixedDirection(text) ? emoji::isolated(text) : text; }

QString stringOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// The picture shrunk once to what a cell shows, so the grid never scales a
// large sticker while painting.
QIcon cellIcon(const QImage &image, qreal dpr)
{
    const int side = int(kCell * dpr);
    QImage fitted = image.width() > side || image.height() > side
        ? image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : image;
    fitted.setDevicePixelRatio(dpr);
    return QIcon(QPixmap::fromImage(fitted));
}

void fillStickers(QListWidget *list, const Reply &reply)
{
    if (!reply.ok())
        return;
    const qreal dpr = list->devicePixelRatioF();
    for (const QJsonValue &p : reply.data().toArray()) {
        const QJsonObject pack = p.toObject();
        if (pack.value(QStringLiteral("locked")).toBool())
            continue;
        const QJsonValue inPanel = pack.value(QStringLiteral("inPanel"));
        if (inPanel.isBool() && !inPanel.toBool())
            continue;
        for (const QJsonValue &s : pack.value(QStringLiteral("stickers")).toArray()) {
            const QString url = stringOf(s.toObject(), "imageUrl");
            // A cell without a picture would put an invisible sticker on the frame.
            if (url.isEmpty())
                continue;
            auto *cell = new QListWidgetItem(list);
            cell->setData(Qt::UserRole, url);
            // A whole cell from the start: a cell laid out at the size of a
            // missing picture keeps that place when the picture comes, and
            // the grown cell then reaches past its column, the last one
            // under the scroll bar.
            cell->setSizeHint(QSize(kGrid, kGrid));
            // Asking starts the download of a picture not loaded yet.
            const QImage image = Images::get()->image(url);
            if (!image.isNull())
                cell->setIcon(cellIcon(image, dpr));
        }
    }
}

void fillTracks(QListWidget *list, const Reply &reply)
{
    list->clear();
    if (!reply.ok())
        return;
    for (const QJsonValue &v : reply.data().toArray()) {
        const QJsonObject o = v.toObject();
        const QString title = stringOf(o, "title");
        const QString artist = stringOf(o, "artist");
        // A negative length is nonsense from the service; shown and kept as none.
        const int duration = std::max(0, o.value(QStringLiteral("durationMs")).toInt());
        const QString name
            = artist.isEmpty() ? outside(title) : outside(artist) + QStringLiteral(" — ") + outside(title);
        auto *row = new QListWidgetItem(name + QStringLiteral("   ") + StoryComposer::clockText(duration), list);
        row->setData(Qt::UserRole, stringOf(o, "id"));
        row->setData(kTitleRole, title);
        row->setData(kArtistRole, artist);
        row->setData(kAudioRole, stringOf(o, "audioUrl"));
        row->setData(kDurationRole, duration);
    }
    if (list->count() == 0)
        new QListWidgetItem(QStringLiteral("Ничего не нашлось"), list);
}

// Asks for the tracks matching text. Replies are not cancelled, so a slow
// one for an earlier text may arrive after the current text's: a reply is
// applied only while its text is still the one in the search line.
void searchMusic(Picker *sheet, const QString &text)
{
    const QString query = text.trimmed();
    QString path = QStringLiteral("/stories/music");
    if (!query.isEmpty())
        path += QStringLiteral("?q=") + QString::fromLatin1(QUrl::toPercentEncoding(query));
    Api::get()->authorized(QStringLiteral("GET"), path, QJsonObject(), guarded(sheet, [sheet, query](const Reply &r) {
        if (sheet->search->text().trimmed() == query)
            fillTracks(sheet->list, r);
    }));
}

struct Someone {
    QString id;
    QString name;
};

// Saved contacts and the peers of direct chats other than bots, each once
// (a saved name wins), never the user themselves, sorted by name for the
// user's language.
QList<Someone> audienceCandidates()
{
    const Store *store = Store::get();
    const QString me = store->me();
    QList<Someone> out;
    QSet<QString> taken;
    for (auto it = store->contactNames.cbegin(); it != store->contactNames.cend(); ++it) {
        if (it.key() == me)
            continue;
        out.append({it.key(), it.value()});
        taken.insert(it.key());
    }
    for (const Chat &chat : store->chats) {
        if (!chat.isDirect())
            continue;
        const QString peer = chat.peerId;
        if (peer.isEmpty() || peer == me || taken.contains(peer))
            continue;
        const auto member = chat.members.constFind(peer);
        if (member != chat.members.cend() && member->isBot)
            continue;
        out.append({peer, chat.title(me)});
        taken.insert(peer);
    }
    // The id settles equal names, so the order does not follow hash order.
    std::sort(out.begin(), out.end(), [](const Someone &a, const Someone &b) {
        const int by = QString::localeAwareCompare(a.name, b.name);
        return by != 0 ? by < 0 : a.id < b.id;
    });
    return out;
}

} // namespace

void StoryComposer::pickPeople()
{
    auto *sheet = new Picker(
        this, audience == 1 ? QStringLiteral("Кому не показывать") : QStringLiteral("Кому показывать"), false);
    place(sheet, this);
    const QList<Someone> everyone = audienceCandidates();

    const auto fill = [this, sheet, everyone](const QString &filter) {
        sheet->list->clear();
        for (const Someone &p : everyone) {
            if (!p.name.contains(filter, Qt::CaseInsensitive))
                continue;
            auto *row = new QListWidgetItem(outside(p.name), sheet->list);
            row->setData(Qt::UserRole, p.id);
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            row->setCheckState(people.contains(p.id) ? Qt::Checked : Qt::Unchecked);
        }
    };
    fill(QString());
    connect(sheet->search, &QLineEdit::textChanged, sheet, fill);
    connect(sheet->list, &QListWidget::itemClicked, sheet, [this](QListWidgetItem *row) {
        const QString id = row->data(Qt::UserRole).toString();
        // The tick follows the set, also when the click landed on the box
        // and the view has flipped it already.
        if (people.remove(id)) {
            row->setCheckState(Qt::Unchecked);
        } else {
            people.insert(id);
            row->setCheckState(Qt::Checked);
        }
        refreshPanel();
    });
    sheet->show();
    sheet->search->setFocus(Qt::OtherFocusReason);
}

void StoryComposer::pickSticker()
{
    if (!frame())
        return;
    auto *sheet = new Picker(this, QStringLiteral("Стикеры"), true);
    place(sheet, this);
    QListWidget *list = sheet->list;
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/stickers?emoji=false"), QJsonObject(),
        guarded(sheet, [list](const Reply &r) { fillStickers(list, r); }));
    connect(Images::get(), &Images::ready, sheet, [list](const QString &url) {
        QIcon icon;
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem *cell = list->item(i);
            if (cell->data(Qt::UserRole).toString() != url)
                continue;
            if (icon.isNull()) {
                const QImage image = Images::get()->image(url);
                if (image.isNull())
                    return;
                icon = cellIcon(image, list->devicePixelRatioF());
            }
            cell->setIcon(icon);
        }
    });
    connect(list, &QListWidget::itemClicked, sheet, [this, sheet](QListWidgetItem *cell) {
        if (Frame *f = frame()) {
            story::Item sticker;
            sticker.kind = story::Item::Sticker;
            sticker.x = 0.5;
            sticker.y = 0.5;
            sticker.s = kStickerScale;
            sticker.r = 0;
            sticker.url = cell->data(Qt::UserRole).toString();
            f->items.append(sticker);
            selected = int(f->items.size()) - 1;
            // Drawing ends with the new sticker; its toggle clears the selection.
            drawButton->setChecked(false);
            update();
        }
        sheet->close();
    });
    sheet->show();
}

void StoryComposer::pickMusic()
{
    auto *sheet = new Picker(this, QStringLiteral("Музыка для истории"), false);
    place(sheet, this);
    searchMusic(sheet, QString());

    auto *debounce = new QTimer(sheet);
    debounce->setSingleShot(true);
    debounce->setInterval(kSearchDelayMs);
    connect(sheet->search, &QLineEdit::textChanged, debounce, qOverload<>(&QTimer::start));
    connect(debounce, &QTimer::timeout, sheet, [sheet] { searchMusic(sheet, sheet->search->text()); });

    connect(sheet->list, &QListWidget::itemClicked, sheet, [this, sheet](QListWidgetItem *row) {
        const QString id = row->data(Qt::UserRole).toString();
        if (id.isEmpty())
            return; // "Ничего не нашлось"
        track.id = id;
        track.title = row->data(kTitleRole).toString();
        track.artist = row->data(kArtistRole).toString();
        track.audioUrl = row->data(kAudioRole).toString();
        track.durationMs = row->data(kDurationRole).toInt();
        musicStartMs = 0;
        refreshPanel();
        sheet->close();
    });
    sheet->show();
    sheet->search->setFocus(Qt::OtherFocusReason);
}
