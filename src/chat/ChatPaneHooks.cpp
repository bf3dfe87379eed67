/*
 * Turns entries of arguments into timed actions on the pane, such as playing a file, attaching,
 * sending or speaking. armHooks runs at the end of open() for a non-empty chat and only starts
 * timers; the work happens seconds later, on whatever conversation openChatId names by then.
 * speakLast, which one of those timers calls, picks a recent message and hands it to Speech.
 */
#include "chat/ChatPane.h"

#include "attach/VideoViewer.h"
#include "chat/InputBox.h"
#include "chat/MessageView.h"
#include "core/Store.h"
#include "media/Player.h"
#include "media/Speech.h"
#include "stickers/EmojiPanel.h"

#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

// The value of "--name=" as an int: anything that is no decimal int is 0.
int number(const QString &value)
{
    // A text such as "3x" fails as a whole and gives 0, not 3; "12" gives 12.
    bool ok = false;
    const int n = value.toInt(&ok, 10);
    return ok ? n : 0;
}

} // namespace

void ChatPane::armHooks()
{
    for (const QString &arg : std::as_const(arguments)) {
        // Matches a "--name=" option and cuts the prefix off: "--select-last=5" leaves "5" in
        // value. On a mismatch value stays untouched, so the chain can go on to the next option.
        auto valueOf = [&arg](const char *prefix, QString *value) {
            const QLatin1String p(prefix);
            if (!arg.startsWith(p))
                return false;
            *value = arg.mid(p.size());
            return true;
        };
        QString value;
        if (arg == QLatin1String("--self-delete-test")) {
            // The pane is the context object of these timers, so a pane destroyed before the delay
            // ends takes the pending action with it.
            QTimer::singleShot(4000, this, [this] { selfDeleteTest(); });
        } else if (valueOf("--play-video=", &value)) {
            QTimer::singleShot(3000, this, [this, value] {
                VideoViewer::show(this, Attachment{QStringLiteral("file"), value, QStringLiteral("test.mp4")});
            });
        } else if (valueOf("--play-inline=", &value)) {
            QTimer::singleShot(3000, this, [value] { Player::get()->toggle(value); });
        } else if (arg == QLatin1String("--drop-last")) {
            QTimer::singleShot(4000, this, [this] {
                const QList<Message> &list = Store::get()->messages(openChatId);
                if (!list.isEmpty())
                    Store::get()->dropLocal(openChatId, list.constLast().id);
            });
        } else if (valueOf("--dissolve-last=", &value)) {
            QTimer::singleShot(4000, this, [this, n = number(value)] { view->dissolvePreview(n); });
        } else if (valueOf("--select-last=", &value)) {
            QTimer::singleShot(3000, this, [this, n = number(value)] { view->selectLast(n); });
        } else if (valueOf("--attach=", &value)) {
            QTimer::singleShot(2500, this, [this, value] { addPending(value.split(QLatin1Char('|')), false); });
        } else if (valueOf("--send-composer=", &value)) {
            // Typed after what the composer holds (a draft), then sent.
            QTimer::singleShot(3000, this, [this, value] {
                const QString held = input->markup();
                input->setMarkup(held.trimmed().isEmpty() ? value : held + QLatin1Char('\n') + value);
                send();
            });
        } else if (arg == QLatin1String("--speak-last")) {
            QTimer::singleShot(2500, this, &ChatPane::speakLast);
        } else if (valueOf("--grab-emoji=", &value)) {
            // The click comes well before the grab: emojiPanel exists only after emojiClicked has
            // run once, hence the null check below.
            QTimer::singleShot(1500, this, [this] { emojiButton->click(); });
            QTimer::singleShot(5000, this, [this, value] {
                if (emojiPanel)
                    emojiPanel->grab().save(value);
            });
        }
    }
}

// Speaks the longest suitable text among the last ten messages. best points into the store's own
// list, so it is good only while that list is unchanged, which holds for this one synchronous
// pass.
void ChatPane::speakLast()
{
    const QList<Message> &list = Store::get()->messages(openChatId);
    const Message *best = nullptr;
    // With 25 messages the scan starts at index 15; with 4 it starts at 0, since the difference
    // would be negative.
    for (qsizetype i = qMax<qsizetype>(0, list.size() - 10); i < list.size(); ++i) {
        const Message &m = list.at(i);
        if (m.pending || m.text.isEmpty() || m.text.contains(QLatin1String("://")))
            continue;
        // The >= lets the later of two equally long texts win: lengths 12, 40, 40 pick the third.
        if (!best || m.text.size() >= best->text.size())
            best = &m;
    }
    if (best)
        Speech::get()->speak(openChatId, best->id, best->sentAt);
}
