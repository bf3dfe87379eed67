// The uploads of a send: every pending file goes up at once as a multipart
// form, and when the last has answered the results become messages (the
// pictures with the text, every other file on its own), delivered to the
// chat and in the mode of the send, whatever is open by then.

#include "chat/ChatPane.h"

#include "chat/InputBox.h"
#include "core/Api.h"
#include "core/Store.h"
#include "text/attach.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

#include <memory>
#include <utility>

namespace {

QString token(const std::string &written) { return QString::fromStdString(written); }

} // namespace

QNetworkReply *ChatPane::uploadOne(const PendingFile &file, std::function<void(const Uploaded &)> done)
{
    // A recording put back after a failed upload goes the way it first went.
    const QString route = file.voice ? QStringLiteral("/files/upload-voice") : QStringLiteral("/files/upload");
    return Api::get()->postFile(route, file.path, QStringLiteral("file"), file.voice ? file.name : QString(),
        file.voice ? QByteArrayLiteral("audio/mp4") : QByteArray(), this,
        [file, done = std::move(done)](const Reply &reply) {
        // Only an accepted upload counts: a refusal may still carry JSON.
        const QJsonObject o = reply.ok() ? QJsonDocument::fromJson(reply.body).object() : QJsonObject();
        Uploaded up;
        up.url = o.value(QLatin1String("url")).toString();
        up.name = o.value(QLatin1String("originalName")).toString();
        if (up.name.isEmpty() || up.url.isEmpty())
            up.name = file.name;
        up.image = o.value(QLatin1String("isImage")).toBool() && !file.asFile;
        up.voice = file.voice;
        done(up);
    });
}

QStringList ChatPane::joinMessages(const QString &text, const QList<Uploaded> &results, QStringList *failed)
{
    QStringList images, files, voices;
    for (const Uploaded &u : results) {
        if (u.url.isEmpty()) {
            if (failed)
                failed->append(u.name);
        } else if (u.voice) {
            voices.append(token(tarv::make_token("voice", u.url.toStdString())));
        } else if (u.image) {
            images.append(token(tarv::make_token("image", u.url.toStdString())));
        } else {
            files.append(token(tarv::file_token(u.url.toStdString(), u.name.toStdString())));
        }
    }
    QStringList out;
    QString t = text;
    const auto take = [&t](const QString &tokens) {
        const QString content = t.isEmpty() ? tokens : t + QLatin1Char('\n') + tokens;
        t.clear();
        return content;
    };
    if (!images.isEmpty())
        out.append(take(images.join(QLatin1Char('\n'))));
    for (const QString &f : std::as_const(files))
        out.append(take(f));
    if (!t.isEmpty())
        out.append(t);
    out.append(voices); // a voice message is its token alone
    return out;
}

void ChatPane::uploadAndSend(const QList<PendingFile> &files, const QString &chatId, const QString &text, How how,
    const QDateTime &when, bool silent)
{
    // One join per send, shared by its uploads' callbacks and freed with the
    // last of them; a second send has its own.
    struct Join {
        std::shared_ptr<Outgoing> send;
        QList<Uploaded> results;
        qsizetype left = 0;
        How how = Now;
        QDateTime when;
        bool silent = false;
        quint64 generation = 0;
    };
    auto join = std::make_shared<Join>();
    join->send = startOutgoing(chatId, text, files);
    join->results.resize(files.size());
    join->left = files.size();
    join->how = how;
    join->when = when;
    join->silent = silent;
    join->generation = Store::get()->generation();

    for (qsizetype i = 0; i < files.size(); ++i) {
        QNetworkReply *request = uploadOne(files.at(i), [this, join, i](const Uploaded &up) {
            const Outgoing &send = *join->send;
            // Taken back into its composer: what it carried is there now.
            if (send.stopped)
                return;
            join->results[i] = up;
            if (--join->left > 0)
                return;
            endOutgoing(join->send);
            Store *store = Store::get();
            QList<PendingFile> failedFiles;
            for (qsizetype k = 0; k < send.files.size(); ++k) {
                const PendingFile &f = send.files.at(k);
                if (join->results.at(k).url.isEmpty())
                    failedFiles.append(f);
                else if (f.voice || InputBox::isPasted(f.path))
                    QFile::remove(f.path); // up on the service now
            }
            // Sent under another account: nothing of it belongs to this one.
            if (store->generation() != join->generation) {
                for (const PendingFile &f : std::as_const(failedFiles))
                    if (f.voice || InputBox::isPasted(f.path))
                        QFile::remove(f.path);
                return;
            }
            QStringList failed;
            const QStringList messages = joinMessages(send.text, join->results, &failed);
            // The tiles are back before the toast names them, so that it
            // shows above the grown composer.
            restorePending(send.chatId, failedFiles);
            if (!failed.isEmpty())
                emit store->problem(QStringLiteral("Не удалось отправить: %1").arg(failed.join(QStringLiteral(", "))));
            for (const QString &content : messages)
                deliver(send.chatId, content, join->how, join->when, QString(), join->silent);
        });
        if (request && !join->send->stopped)
            join->send->requests.append(request);
    }
}

std::shared_ptr<ChatPane::Outgoing> ChatPane::startOutgoing(const QString &chatId, const QString &text,
    const QList<PendingFile> &files)
{
    auto send = std::make_shared<Outgoing>();
    send->chatId = chatId;
    send->text = text;
    send->files = files;
    outgoing.append(send);
    return send;
}

void ChatPane::endOutgoing(const std::shared_ptr<Outgoing> &send) { outgoing.removeOne(send); }

void ChatPane::takeBackOutgoing()
{
    // Stopping a request answers it at once; the send is marked first, so
    // that answer finds nothing to do.
    const QList<std::shared_ptr<Outgoing>> taken = std::exchange(outgoing, {});
    for (const std::shared_ptr<Outgoing> &send : taken) {
        send->stopped = true;
        for (const QPointer<QNetworkReply> &request : std::as_const(send->requests))
            if (request)
                request->abort();
        restoreText(send->chatId, send->text);
        restorePending(send->chatId, send->files);
    }
}
