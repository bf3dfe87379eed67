// The message's context menu: a strip of quick reactions (the ones the user
// picked last, then the defaults) whose plus cell opens the full picker, the
// entries of a text selection in the message, and the message actions. Most
// actions only tell the conversation pane; reactions, pins, reading aloud
// and selecting are done here. Every action works on a copy of the message
// taken when the menu opened, since the list may change while it is open.

#include "chat/MessageView.h"

#include "core/Hub.h"
#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/Speech.h"
#include "stickers/EmojiPanel.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QWidgetAction>

#include <functional>

namespace {

// Builds the menu for the message under the pointer, runs it, and acts on the choice after it has
// closed. Each entry stores a closure under its action, and the one picked is run once exec has
// returned and the view is known to be alive. The reaction strip is the exception: a pick there
// reacts at once and closes the menu, while its plus cell only sets a flag that opens the picker
// afterwards. Picks from strip and picker both go into the stored recent list, from which the next
// strip is built.
const QString kRecentKey = QStringLiteral("recentReactions");
constexpr int kRecentKept = 5;
constexpr int kStripItems = 8;
constexpr double kCell = 38;
// Four hours, 14400 seconds, with the limit itself still allowed.
constexpr qint64 kEditableSecs = 4 * 3600;

// Must hold at least kStripItems different entries, or a strip without recent reactions would come
// out short.
const QStringList &defaultReactions()
{
    static const QStringList list{QStringLiteral("👍"), QStringLiteral("\u2764\uFE0F"), QStringLiteral("😂"),
        QStringLiteral("😮"), QStringLiteral("😢"), QStringLiteral("🔥"), QStringLiteral("🙏"), QStringLiteral("👏"),
        QStringLiteral("🎉"), QStringLiteral("😁")};
    return list;
}

// Records a reaction as the most recent one.
void rememberReaction(const QString &value)
{
    QSettings settings;
    QStringList list = settings.value(kRecentKey).toStringList();
    // Removing first makes a repeated pick move to the front instead of appearing twice: A B C D E
    // becomes C A B D E after C. A sixth value pushes out the oldest.
    list.removeAll(value);
    list.prepend(value);
    settings.setValue(kRecentKey, list.mid(0, kRecentKept));
}

// The recent reactions, then the defaults they leave out: always eight.
QStringList stripValues()
{
    QStringList values;
    for (const QString &v : QSettings().value(kRecentKey).toStringList()) {
        // A hand-edited settings file must not give blank or repeated cells.
        if (!v.isEmpty() && !values.contains(v))
            values << v;
    }
    // With 🎉 and 👍 as recent ones the strip is 🎉 👍 and then the first six defaults other than
    // these two.
    for (const QString &d : defaultReactions()) {
        if (!values.contains(d))
            values << d;
    }
    return values.mid(0, kStripItems);
}

// The prefix and the closing bracket take six characters, so a longer value has something between
// them. That inner part is what the strip hands to Images.
bool isCustom(const QString &value)
{
    return value.startsWith(QLatin1String("![e](")) && value.endsWith(QLatin1Char(')')) && value.size() > 6;
}

// The row of quick reactions at the top of the menu; the cell after the
// last reaction opens the picker.
class ReactionStrip : public QWidget {
public:
    std::function<void(const QString &)> onPick;
    std::function<void()> onMore;
    QStringList values;
    // Lies outside all cells, which start at 6, 4, so nothing is highlighted.
    QPointF hoverPos{-1, -1};

    ReactionStrip(QStringList list, QWidget *parent)
        : QWidget(parent)
        , values(std::move(list))
    {
        // Without tracking, moves arrive only while a button is held and hovering would not show.
        setMouseTracking(true);
        // One cell more than there are values, for the plus, with 6 spare at each side: eight
        // values give 9 * 38 + 12 = 354.
        setFixedSize(int((values.size() + 1) * kCell + 12), 46);
        // Custom emoji arrive and animate after the menu opened.
        connect(Images::get(), &Images::ready, this, [this] { update(); });
        connect(Images::get(), &Images::frameChanged, this, [this] { update(); });
    }
    ~ReactionStrip() override = default;

    // Painting and clicking both use this, so they cannot drift apart. The index equal to the
    // number of values is the plus cell.
    static QRectF cell(int i) { return QRectF(6 + kCell * i, 4, kCell, kCell); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const QPointF p = event->position();
        for (int i = 0; i <= values.size(); ++i) {
            // The edges count as inside, so on a border shared by two cells the left one wins.
            if (!cell(i).contains(p))
                continue;
            if (i == values.size()) {
                if (onMore)
                    onMore();
            } else if (onPick) {
                onPick(values.at(i));
            }
            return;
        }
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        hoverPos = event->position();
        update();
    }

    void leaveEvent(QEvent *) override
    {
        hoverPos = QPointF(-1, -1);
        update();
    }

    void paintEvent(QPaintEvent *) override
    {
        const Theme *theme = Theme::get();
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const int n = int(values.size());
        for (int i = 0; i <= n; ++i) {
            const QRectF c = cell(i);
            const bool hovered = c.contains(hoverPos);
            if (hovered) {
                p.setPen(Qt::NoPen);
                p.setBrush(theme->panelHover);
                p.drawEllipse(c.adjusted(2, 2, -2, -2));
            }
            if (i == n) {
                QPen pen(theme->secondaryText, 2, Qt::SolidLine, Qt::RoundCap);
                p.setPen(pen);
                const QPointF o = c.center();
                p.drawLine(o + QPointF(-7, 0), o + QPointF(7, 0));
                p.drawLine(o + QPointF(0, -7), o + QPointF(0, 7));
                continue;
            }
            const QString &value = values.at(i);
            if (isCustom(value)) {
                // The smaller inset enlarges the hovered emoji, here from 22 to 28 across.
                const double in = hovered ? 5 : 8;
                const QImage frame = Images::get()->frame(
                    value.mid(5, value.size() - 6), Images::pixels(p, c.adjusted(in, in, -in, -in).size()));
                // A frame that has not arrived leaves the cell blank; the ready signal repaints it
                // later.
                if (!frame.isNull())
                    p.drawImage(c.adjusted(in, in, -in, -in), frame);
                continue;
            }
            const double in = hovered ? 4 : 7;
            // Prefers the emoji picture and falls back to drawing the character with a font.
            if (const QImage image = emoji::image(value); !image.isNull()) {
                p.drawImage(c.adjusted(in, in, -in, -in), image);
                continue;
            }
            QFont font = theme->font(hovered ? 24 : 21, 400);
            font.setFamilies({Theme::emojiFamily(), QStringLiteral("Segoe UI Emoji")});
            p.setFont(font);
            p.setPen(theme->text);
            p.drawText(c, Qt::AlignCenter, value);
        }
    }
};

} // namespace

void MessageView::contextMenuEvent(QContextMenuEvent *event)
{
    const Message *at = messageAt(event->pos());
    if (!at)
        return;
    event->accept();
    const Message m = *at;
    const QString key = chatKey;
    const QPoint global = event->globalPos();
    Store *store = Store::get();
    const Theme *theme = Theme::get();

    // A pending message gets no reactions, reply, forward or pin; it can be copied, and resent or
    // dropped once it has failed.
    const bool local = m.pending;
    const bool hasText = !m.text.isEmpty();
    // A selection in another message does not count. The plain form goes to the clipboard, the raw
    // one into a quote.
    const bool selection = textSelId == m.id && !selectedPart(true).isEmpty();
    const QString selPlain = selection ? selectedPart(false) : QString();
    const QString selRaw = selection ? selectedPart(true) : QString();
    const bool reading = Speech::get()->speaking == m.id;
    bool pinned = false;
    if (const Chat *chat = currentChat()) {
        for (const Pin &pin : chat->pins)
            pinned = pinned || pin.messageId == m.id;
    }
    // A message without a valid time is given an age just past the limit and so cannot be edited.
    // Whole seconds are compared, so 14400.9 still passes as 14400.
    const qint64 age = m.time.isValid() ? (store->now() - m.time.toMSecsSinceEpoch()) / 1000 : kEditableSecs + 1;
    const bool editable
        = !local && store->me() == m.senderId && age <= kEditableSecs && m.attachments.isEmpty() && hasText;

    using Handler = std::function<void()>;
    // Filled while the menu is built and read only after it has closed, so no entry's work runs
    // inside the menu's own event loop.
    QHash<QAction *, Handler> handlers;
    // The menu is a child of the view and dies with it if the view goes away while it is open. The
    // guarded pointer is then null, and deleting it below does nothing.
    QPointer<QMenu> menu = new QMenu(this);
    auto add = [&](const QString &text, const QString &icon, Handler h, const QColor &tint = QColor()) {
        QAction *a = menu->addAction(icons::icon(icon, tint.isValid() ? tint : theme->secondaryText, QColor()), text);
        handlers.insert(a, std::move(h));
    };

    bool more = false;
    if (!local) {
        auto *strip = new ReactionStrip(stripValues(), menu);
        QMenu *owner = menu;
        strip->onPick = [owner, key, id = m.id](const QString &value) {
            rememberReaction(value);
            Store::get()->react(key, id, value);
            owner->close();
        };
        // Holds a reference to a local variable, which is sound only because exec blocks in this
        // method for as long as the strip can be clicked.
        strip->onMore = [owner, &more] {
            // The picker opens once the menu has gone.
            more = true;
            owner->close();
        };
        auto *item = new QWidgetAction(menu);
        // The action takes ownership of the strip, so it goes away together with the menu.
        item->setDefaultWidget(strip);
        menu->addAction(item);
        menu->addSeparator();
    }

    if (selection) {
        add(QStringLiteral("Копировать выделенное"), QStringLiteral("copy"),
            [selPlain] { QGuiApplication::clipboard()->setText(selPlain, QClipboard::Clipboard); });
        if (!local) {
            // Quoting ends the selection; copying it leaves it in place.
            add(QStringLiteral("Цитировать"), QStringLiteral("reply"), [this, m, selRaw] {
                emit quote(m, selRaw);
                clearTextSel();
            });
        }
        menu->addSeparator();
    }
    if (!local)
        add(QStringLiteral("Ответить"), QStringLiteral("reply"), [this, m] { emit reply(m); });
    if (hasText) {
        add(QStringLiteral("Копировать текст"), QStringLiteral("copy"),
            [m] { QGuiApplication::clipboard()->setText(m.plainCopy(), QClipboard::Clipboard); });
    }
    if (local) {
        // A copy the service refused or never confirmed can go again or go away.
        if (m.failed) {
            add(QStringLiteral("Отправить ещё раз"), QStringLiteral("send"),
                [key, id = m.id] { Store::get()->resend(key, id); });
            menu->addSeparator();
            add(
                QStringLiteral("Удалить"), QStringLiteral("delete"),
                [key, id = m.id] { Store::get()->dropLocal(key, id); }, theme->danger);
        }
    } else {
        if (hasText && !isComments) {
            // Starting and stopping make the same call; only the label depends on whether this
            // message is being read.
            add(reading ? QStringLiteral("Остановить озвучку") : QStringLiteral("Озвучить"), QStringLiteral("volume"),
                [key, m] { Speech::get()->speak(key, m.id, m.sentAt); });
        }
        add(QStringLiteral("Переслать"), QStringLiteral("forward"), [this, m] { emit forward(m); });
        add(QStringLiteral("Выбрать"), QStringLiteral("check"), [this, m] { toggleSelected(m); });
        // Pins belong to chats; a comment thread has none of its own.
        if (!isComments) {
            // Whether to pin or unpin is fixed when the menu opens, so the action matches the
            // label the user saw even if the pins change meanwhile.
            add(pinned ? QStringLiteral("Открепить") : QStringLiteral("Закрепить"), QStringLiteral("pin"),
                [key, m, pinned] {
                Hub *hub = Hub::get();
                const bool sent = pinned ? hub->unpin(key, m.id) : hub->pin(key, m.id, m.sentAt);
                // A request that could not be sent is reported to the user, as nothing else here
                // would show it.
                if (!sent)
                    emit Store::get()->problem(QStringLiteral("Нет связи"));
            });
        }
        if (editable)
            add(QStringLiteral("Изменить"), QStringLiteral("edit"), [this, m] { emit edit(m); });
        menu->addSeparator();
        add(
            QStringLiteral("Удалить"), QStringLiteral("delete"), [this, m] { emit remove(m); }, theme->danger);
    }

    // exec runs its own event loop, in which this view can be deleted; none of its members may be
    // touched before the check.
    const QPointer<MessageView> self(this);
    QAction *picked = menu->exec(global);
    // The handler is copied out before the menu, which owns the actions, is deleted. Dismissing
    // the menu or using the strip yields no action and so an empty handler.
    Handler run = picked ? handlers.value(picked) : Handler();
    delete menu.data();
    if (!self)
        return;
    if (run)
        run();
    if (more) {
        // Created and connected once, then reused. Connecting at each opening would send one pick
        // several times.
        if (!reactionPicker) {
            reactionPicker = new EmojiPanel(this);
            connect(reactionPicker, &EmojiPanel::reaction, this, &MessageView::pickedReaction);
        }
        // The picker answers later, so the message and its chat are stored now; chatKey may have
        // changed by then.
        reactionTarget = m.id;
        reactionKey = key;
        reactionPicker->popupReaction(global);
    }
}

// The target is kept after a pick, so further picks from the same opening go to the same message.
void MessageView::pickedReaction(const QString &value)
{
    if (reactionTarget.isEmpty())
        return;
    rememberReaction(value);
    Store::get()->react(reactionKey, reactionTarget, value);
}
