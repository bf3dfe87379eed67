// Publishing: every frame becomes one story of the same batch, sent one at a
// time in order; a frame leaves the composer only once the service took it,
// so a failed run leaves the rest ready for another attempt.

#include "stories/StoryComposer.h"

#include "core/Api.h"
#include "core/Session.h"
#include "core/Store.h"
#include "stories/Stories.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QNetworkReply>
#include <QStringList>
#include <QUuid>

namespace {

// The file's type as sent: the database's, except that a video frame always
// goes as a video, even when its file is no longer recognised as one.
QByteArray fileType(const StoryComposer::Frame &f)
{
    const QString name = QMimeDatabase().mimeTypeForFile(f.path).name();
    if (f.video && !name.startsWith(QLatin1String("video/")))
        return QByteArrayLiteral("video/mp4");
    return name.toUtf8();
}

QString progressText(int index, int count, qint64 sent, qint64 total)
{
    const QString of = count > 1 ? QStringLiteral("%1/%2 · ").arg(index + 1).arg(count) : QString();
    return QStringLiteral("Загрузка %1%2%…").arg(of).arg(sent * 100 / total);
}

} // namespace

void StoryComposer::publish()
{
    if (frames.isEmpty() || publishing)
        return;
    if (audience != 0 && people.isEmpty()) {
        status->setText(QStringLiteral("Выберите людей — или «Все»"));
        return;
    }
    publishing = true;
    if (batchId.isEmpty())
        batchId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    refreshPanel();
    update();
    publishNext(0, int(frames.size()), 0);
}

QList<FormPart> StoryComposer::formOf(const Frame &f, int offsetMs) const
{
    QList<FormPart> parts;
    parts << FormPart::text(QStringLiteral("duration"), QString::number(std::max(1, lengthMs(f) / 1000)))
          << FormPart::text(QStringLiteral("audience"), QString::number(audience))
          << FormPart::text(QStringLiteral("allowDownload"),
                 allowDownload ? QStringLiteral("true") : QStringLiteral("false"))
          << FormPart::text(QStringLiteral("batchId"), batchId);
    const QString caption = captionEdit->text().trimmed();
    if (!caption.isEmpty())
        parts << FormPart::text(QStringLiteral("text"), caption);
    if (!f.items.isEmpty() || f.effect.type != story::Effect::None || f.fit)
        parts << FormPart::text(QStringLiteral("overlaysJson"), story::toJson(story::Markup{f.items, f.effect, f.fit}));
    if (!track.id.isEmpty()) {
        parts << FormPart::text(QStringLiteral("musicTrackId"), track.id)
              << FormPart::text(QStringLiteral("musicStartMs"), QString::number(qint64(musicStartMs) + offsetMs));
    }
    if (audience != 0)
        parts << FormPart::text(QStringLiteral("audienceUserIds"), QStringList(people.begin(), people.end()).join(','));
    parts << FormPart{QStringLiteral("file"), {}, f.path, {}, fileType(f)};
    return parts;
}

void StoryComposer::publishNext(int index, int count, int offset)
{
    if (frames.isEmpty()) {
        publishing = false;
        emit Store::get()->problem(QStringLiteral("История опубликована"));
        story::Feed::get()->load();
        close();
        return;
    }
    const Frame f = frames.first();
    status->setText(count > 1 ? QStringLiteral("Загрузка %1/%2…").arg(index + 1).arg(count)
                              : QStringLiteral("Загрузка…"));
    const int length = lengthMs(f);
    const QString account = Session::get()->refresh;
    QNetworkReply *reply = Api::get()->postForm(QStringLiteral("/stories"), formOf(f, offset), this,
        [this, index, count, offset, length, account](const Reply &r) {
            // A refused token is renewed for the user's next attempt, while
            // the account that sent the post is still the active one; the
            // post itself is not repeated, so a frame never goes out twice.
            if (r.status == 401 && Session::get()->refresh == account)
                Api::get()->refresh([](bool) {});
            published(r, index, count, offset + length);
        },
        [this, index, count](qint64 sent, qint64 total) {
            if (total > 0)
                status->setText(progressText(index, count, sent, total));
        });
    if (!reply) {
        publishing = false;
        status->setText(QStringLiteral("Не удалось прочитать файл"));
        refreshPanel();
        update();
    }
}

void StoryComposer::published(const Reply &reply, int index, int count, int nextOffset)
{
    if (reply.ok()) {
        frames.removeFirst();
        current = frames.isEmpty() ? -1 : 0;
        selected = -1;
        update();
        publishNext(index + 1, count, nextOffset);
        return;
    }
    const QString message =
        QJsonDocument::fromJson(reply.body).object().value(QLatin1String("message")).toString();
    publishing = false;
    status->setText(message.isEmpty() ? QStringLiteral("Не удалось опубликовать историю") : message);
    if (index > 0)
        story::Feed::get()->load();
    refreshPanel();
    update();
}
