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

#include <memory>

namespace {

QString token(const std::string &written) { return QString::fromStdString(written); }

} // namespace

void ChatPane::uploadOne(const PendingFile &file, std::function<void(const Uploaded &)> done)
{
    // A recording put back after a failed upload goes the way it first went.
    const QString route = file.voice ? QStringLiteral("/files/upload-voice") : QStringLiteral("/files/upload");
    Api::get()->postFile(route, file.path, QStringLiteral("file"), file.voice ? file.name : QString(),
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
        QList<PendingFile> files;
        QList<Uploaded> results;
        qsizetype left = 0;
        QString chatId;
        QString text;
        How how = Now;
        QDateTime when;
        bool silent = false;
        quint64 generation = 0;
    };
    auto join = std::make_shared<Join>();
    join->files = files;
    join->results.resize(files.size());
    join->left = files.size();
    join->chatId = chatId;
    join->text = text;
    join->how = how;
    join->when = when;
    join->silent = silent;
    join->generation = Store::get()->generation();

    for (qsizetype i = 0; i < files.size(); ++i) {
        uploadOne(files.at(i), [this, join, i](const Uploaded &up) {
            join->results[i] = up;
            if (--join->left > 0)
                return;
            Store *store = Store::get();
            QList<PendingFile> failedFiles;
            for (qsizetype k = 0; k < join->files.size(); ++k) {
                const PendingFile &f = join->files.at(k);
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
            const QStringList messages = joinMessages(join->text, join->results, &failed);
            if (!failed.isEmpty())
                emit store->problem(QStringLiteral("Не удалось отправить: %1").arg(failed.join(QStringLiteral(", "))));
            for (const QString &content : messages)
                deliver(join->chatId, content, join->how, join->when, QString(), join->silent);
            restorePending(join->chatId, failedFiles);
        });
    }
}
