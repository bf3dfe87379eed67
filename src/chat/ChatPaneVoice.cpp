// Voice messages: holding the empty composer's send button records, pulling
// up locks, letting go inside the plate sends and outside throws away; a
// locked recording pauses and goes on from the lock column. The recordings'
// uploads, and those of round videos, post their tokens to the chat they
// were made in.

#include "chat/ChatPane.h"

#include "chat/InputBox.h"
#include "chat/RecLock.h"
#include "core/Api.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "media/VoiceRecorder.h"
#include "text/attach.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QToolTip>

namespace {

constexpr int kLockPull = 70;      // pixels up that lock a held recording
constexpr qint64 kShortHoldMs = 349; // a release this soon is a click, not a hold
constexpr int kLockWidth = 40;
constexpr int kLockTall = 76;
constexpr int kLockShort = 40;

} // namespace

void ChatPane::connectVoice()
{
    recClock.setInterval(100);
    connect(&recClock, &QTimer::timeout, this, &ChatPane::showRecTime);
    connect(recHint, &QPushButton::clicked, this, [this] {
        if (recLocked)
            stopRecording(false);
    });
}

bool ChatPane::startRecording()
{
    if (openChatId.isEmpty() || !VoiceRecorder::get()->start())
        return false;
    input->hide();
    attachButton->hide();
    emojiButton->hide();
    recLocked = false;
    recTime->show();
    recHint->setText(QStringLiteral("Для отмены отпустите курсор вне поля"));
    recHint->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::get()->muted.name()));
    recHint->setCursor(Qt::ArrowCursor);
    recHint->show();
    recClock.start();
    recEsc->setEnabled(true);
    showRecTime();
    recLock->setProperty("pull", 0.0);
    recLock->show();
    placeRecLock();
    updateSendButton();
    // The peer sees the user busy until the recording ends (stopRecording
    // stops typing through the flag).
    Hub::get()->typing(openChatId, true);
    typing = true;
    typingTimer.stop();
    return true;
}

void ChatPane::lockRecording()
{
    recHold = false;
    recLocked = true;
    const Theme *t = Theme::get();
    recHint->setText(QStringLiteral("Отмена"));
    recHint->setStyleSheet(
        QStringLiteral("QPushButton#recHint { color: %1; font-weight: 600; } QPushButton#recHint:hover { background: %2; }")
            .arg(t->accent.name(), t->hover.name(QColor::HexArgb)));
    recHint->setCursor(Qt::PointingHandCursor);
    placeRecLock();
    updateSendButton();
}

void ChatPane::stopRecording(bool send)
{
    const QString chatId = openChatId;
    VoiceRecorder *recorder = VoiceRecorder::get();
    if (send) {
        // The file comes later, from the event loop: it belongs to the chat
        // it was recorded in, and to nobody once the account changed or the
        // pane is gone.
        QPointer<ChatPane> self(this);
        const quint64 generation = Store::get()->generation();
        recorder->finish([self, chatId, generation](const QString &path) {
            if (path.isEmpty())
                return;
            if (!self || Store::get()->generation() != generation) {
                QFile::remove(path);
                return;
            }
            self->uploadVoice(path, chatId);
        });
    } else {
        recorder->cancel();
    }
    recTime->hide();
    recHint->hide();
    recClock.stop();
    recEsc->setEnabled(false);
    recLock->hide();
    recHold = false;
    recLocked = false;
    input->show();
    attachButton->show();
    emojiButton->show();
    updateSendButton();
    stopTyping();
    input->setFocus(Qt::OtherFocusReason);
}

QString ChatPane::recTimeText(qint64 elapsedMs, bool paused, qint64 wallMs)
{
    const qint64 e = qMax<qint64>(0, elapsedMs);
    const bool dot = paused || (wallMs / 500) % 2 == 0;
    return QStringLiteral("<span style=\"color:%1\">●</span>&nbsp;&nbsp;%2:%3,%4")
        .arg(dot ? QStringLiteral("#ed4245") : QStringLiteral("transparent"))
        .arg(e / 60000, 2, 10, QLatin1Char('0'))
        .arg(e / 1000 - 60 * (e / 60000), 2, 10, QLatin1Char('0'))
        .arg(e / 100 - 10 * (e / 1000));
}

void ChatPane::showRecTime()
{
    const VoiceRecorder *recorder = VoiceRecorder::get();
    recTime->setText(recTimeText(recorder->elapsed(), recorder->paused(), QDateTime::currentMSecsSinceEpoch()));
}

void ChatPane::placeRecLock()
{
    if (!recLock || !plate)
        return;
    const int h = recLocked ? kLockShort : kLockTall;
    const int x = sendButton->mapTo(this, QPoint(0, 0)).x();
    recLock->setGeometry(x, plate->geometry().top() - 10 - h, kLockWidth, h);
    recLock->raise();
    recLock->update();
}

void ChatPane::recLockClicked()
{
    if (!recLocked)
        return;
    VoiceRecorder *recorder = VoiceRecorder::get();
    if (recorder->paused())
        recorder->resume();
    else
        recorder->pause();
    recLock->update();
    showRecTime();
}

bool ChatPane::sendButtonEvent(QEvent *event)
{
    QEvent::Type type = event->type();
    // The second press of a double click is a press too: left to the
    // button, its release would click and start a locked recording.
    if (type == QEvent::MouseButtonDblClick)
        type = QEvent::MouseButtonPress;
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint global = mouse->globalPosition().toPoint();
    Store *store = Store::get();

    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton || !composeEmpty() || VoiceRecorder::get()->isRecording())
            return false;
        recPressAt = store->now();
        recPressPoint = global;
        recHold = startRecording();
        return true; // also when it would not start: no click either way
    }
    if (!recHold)
        return false;
    if (type == QEvent::MouseMove) {
        const int dy = recPressPoint.y() - global.y();
        if (dy > kLockPull) {
            lockRecording();
            return true;
        }
        const int pull = qMax(0, dy);
        recLock->move(sendButton->mapTo(this, QPoint(0, 0)).x(),
            plate->geometry().top() - 10 - recLock->height() - pull / 3);
        recLock->setProperty("pull", pull / double(kLockPull));
        recLock->update();
        return true;
    }
    if (mouse->button() != Qt::LeftButton)
        return false;
    recHold = false;
    if (store->now() - recPressAt > kShortHoldMs) {
        stopRecording(plate->rect().contains(plate->mapFromGlobal(global)));
    } else {
        stopRecording(false);
        QToolTip::showText(sendButton->mapToGlobal(QPoint(-250, -64)),
            QStringLiteral("Чтобы записать голосовое сообщение,\nудерживайте кнопку мыши."), sendButton, QRect(),
            3000);
    }
    return true;
}

void ChatPane::uploadVoice(const QString &path, const QString &chatId)
{
    uploadRecording(QStringLiteral("voice"), path, chatId.isEmpty() ? openChatId : chatId);
}

void ChatPane::uploadCircle(const QString &path, const QString &chatId)
{
    uploadRecording(QStringLiteral("videocircle"), path, chatId.isEmpty() ? openChatId : chatId);
}

void ChatPane::uploadRecording(const QString &kind, const QString &path, const QString &chatId)
{
    const bool voice = kind == QLatin1String("voice");
    if (chatId.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QPointer<ChatPane> self(this);
    const quint64 generation = Store::get()->generation();
    // A recording is the only copy of what was said: until it is up, it is
    // a send that an account change or quitting takes back.
    std::shared_ptr<Outgoing> send;
    if (voice)
        send = startOutgoing(chatId, QString(), {PendingFile::recording(path)});
    // No context: the answer must come back even with the pane gone, so
    // that the file is deleted.
    QNetworkReply *request = Api::get()->postFile(
        voice ? QStringLiteral("/files/upload-voice") : QStringLiteral("/files/upload-video-circle"), path,
        voice ? QStringLiteral("file") : QStringLiteral("files"),
        voice ? QStringLiteral("voice.m4a") : QStringLiteral("circle.mp4"),
        voice ? QByteArrayLiteral("audio/mp4") : QByteArrayLiteral("video/mp4"), nullptr,
        [self, send, kind, voice, path, chatId, generation](const Reply &reply) {
            if (send && send->stopped)
                return; // back in its composer as a pending voice file
            if (self && send)
                self->endOutgoing(send);
            const QString url = QJsonDocument::fromJson(reply.body).object().value(QLatin1String("url")).toString();
            Store *store = Store::get();
            const bool current = self && store->generation() == generation;
            if (!current || !url.isEmpty() || !voice) {
                QFile::remove(path);
            } else if (QFileInfo::exists(path)) {
                // The only copy of what was said: it waits in the chat's
                // composer for the next send.
                self->restorePending(chatId, {PendingFile::recording(path)});
            }
            if (!current)
                return;
            if (url.isEmpty()) {
                emit store->problem(voice ? QStringLiteral("Голосовое не отправилось")
                                          : QStringLiteral("Кружок не отправился"));
                return;
            }
            store->send(chatId, QString::fromStdString(tarv::make_token(kind.toStdString(), url.toStdString())));
        });
    if (send && request && !send->stopped)
        send->requests.append(request);
}
