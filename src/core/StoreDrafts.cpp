// Drafts and typing: a chat's composer text is kept on the chat at once and
// uploaded after a pause in typing, so other devices see it; and the names of
// the users typing in a chat.
//
// A draft is uploaded with the token of the account it was written under.
// An account change switches the session first and clears the store after;
// clear() then flushes what is still pending with the earlier account's
// token, never with the next one's. Quitting flushes too, and waits a
// moment for the replies, since the process is about to go.

#include "core/Store.h"

#include "core/Session.h"
#include "text/quote.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

constexpr int kQuitWaitMs = 3000; // longest wait for draft uploads when quitting

const QString kSomeone = QStringLiteral("кто-то");

QString draftPath(const QString &chatId)
{
    return QStringLiteral("/chats/") + Api::seg(chatId) + QStringLiteral("/draft");
}

// Length and hash of a draft for the trace: never the text itself.
QString fingerprint(const QString &text)
{
    return QString::number(text.size()) + QLatin1Char(':') + QString::number(quint64(qHash(text, 0)));
}

} // namespace

void Store::setDraft(const QString &chatId, const QString &text)
{
    Chat *c = find(chatId);
    if (!c || c->draft == text)
        return;

    // The line hashes both drafts: made only while a trace is asked for, as
    // this runs on every keystroke.
    if (qEnvironmentVariableIsSet("TARV_TRACE_DRAFT")) {
        traceDraft(QDateTime::fromMSecsSinceEpoch(now()).toString(QStringLiteral("HH:mm:ss.zzz"))
            + QStringLiteral(" setDraft ") + chatId.left(8) + QStringLiteral(" old=") + fingerprint(c->draft)
            + QStringLiteral(" new=") + fingerprint(text));
    }

    c->draft = text;
    draftEditedAt.insert(chatId, now());
    pendingDrafts.insert(chatId, text);
    const Session *session = Session::get();
    if (!m_servedUser.isEmpty() && m_servedUser != session->userId) {
        // Written back while the account changes: the session names the
        // next account already, the draft is the one the store holds. A
        // switch parks that account with its latest token.
        m_draftAccess = m_servedAccess;
        for (const Session::Parked &p : session->parked)
            if (p.userId == m_servedUser)
                m_draftAccess = p.access;
        m_draftUser = m_servedUser;
    } else {
        m_draftAccess = session->access;
        m_draftUser = session->userId;
        if (m_servedUser == session->userId)
            m_servedAccess = session->access; // renewed tokens follow
    }
    // The store may have been made before the application.
    hookQuit();

    // Every change restarts the pause; a cleared draft goes out right away.
    const bool blank = std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.isSpace(); });
    const int pause = blank ? 0 : kDraftDebounceMs;
    m_draftDue = now() + pause;
    draftTimer.start(pause);
    // Only this chat changed, and only its draft: the chat list redraws its
    // row where the row shows the draft, the views that show none skip it.
    {
        const QScopedValueRollback<bool> onlyDraft(m_onlyDraft, true);
        emit chatChanged(chatId);
    }
    emit chatsChanged();
}

void Store::draftTick()
{
    // The pause is judged by the store's clock, which tests pin; the timer
    // only says when to look.
    const qint64 left = m_draftDue - now();
    if (left > 0 && !pendingDrafts.isEmpty()) {
        draftTimer.start(int(std::min<qint64>(left, kDraftDebounceMs)));
        return;
    }
    flushDrafts();
}

void Store::flushDrafts() { sendDrafts({}); }

void Store::sendDrafts(std::function<void()> done)
{
    draftTimer.stop();
    const QHash<QString, QString> taken = std::exchange(pendingDrafts, {});
    const QString token = std::exchange(m_draftAccess, {});
    const QString user = std::exchange(m_draftUser, {});
    if (taken.isEmpty()) {
        if (done)
            done();
        return;
    }

    // Whether the session still holds the account the drafts were written
    // under (its token may have been renewed meanwhile).
    const Session *session = Session::get();
    const bool sameAccount
        = token.isEmpty() || token == session->access || (!user.isEmpty() && user == session->userId);

    auto left = std::make_shared<qsizetype>(taken.size());
    auto one = [left, done] {
        if (--*left == 0 && done)
            done();
    };
    for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
        if (it.key().isEmpty()) {
            one(); // names no chat: nothing to upload
            continue;
        }
        const QJsonObject body{{QStringLiteral("text"), it.value()}};
        // Whatever the answer, nothing changes and nothing is retried.
        if (sameAccount) {
            Api::get()->authorized(QStringLiteral("PATCH"), draftPath(it.key()), body, [one](const Reply &) { one(); });
            continue;
        }
        // The earlier account's own token, and no renewal on refusal: a
        // renewal would repeat the upload under the current account.
        QNetworkReply *reply = Api::get()->start(QStringLiteral("PATCH"), draftPath(it.key()), body, token);
        connect(reply, &QNetworkReply::finished, this, [reply, one] {
            reply->deleteLater();
            one();
        });
    }
}

void Store::hookQuit()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Store::flushOnQuit, Qt::UniqueConnection);
}

QString Store::withTakenBack(const QString &typed, const QString &sent)
{
    const QString back = QString::fromStdString(tarv::strip_quote(sent.toStdString())).trimmed();
    if (back.isEmpty())
        return typed;
    if (typed.trimmed().isEmpty())
        return back;
    return typed.endsWith(QLatin1Char('\n')) ? typed + back : typed + QLatin1Char('\n') + back;
}

void Store::keepFailedCopies()
{
    for (auto list = messageLists.begin(); list != messageLists.end(); ++list) {
        const Chat *c = chat(list.key());
        if (!c)
            continue; // a comment thread: no draft to keep it in
        QString kept = c->draft;
        const qsizetype dropped = list->removeIf([this, &kept](const Message &m) {
            if (!m.failed)
                return false;
            kept = withTakenBack(kept, m.textWithMarks());
            m_outbox.remove(m.id);
            return true;
        });
        if (dropped > 0)
            setDraft(list.key(), kept);
    }
}

void Store::flushOnQuit()
{
    // A reading held for the first screen would hold the exit.
    endFirstScreen();
    emit accountEnding();
    keepFailedCopies();
    if (pendingDrafts.isEmpty())
        return;
    // The replies may come after the wait gave up: they find the loop gone.
    QEventLoop loop;
    auto finished = std::make_shared<bool>(false);
    sendDrafts([finished, guard = QPointer<QEventLoop>(&loop)] {
        *finished = true;
        if (guard)
            guard->quit();
    });
    if (*finished)
        return;
    QTimer::singleShot(kQuitWaitMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QStringList Store::typing(const QString &chatId) const
{
    const auto entry = typers.constFind(chatId);
    if (entry == typers.cend())
        return {};
    const Chat *c = chat(chatId);
    QStringList names;
    for (auto it = entry->cbegin(); it != entry->cend(); ++it) {
        QString name;
        if (c) {
            const auto member = c->members.constFind(it.key());
            if (member != c->members.cend())
                name = member->displayName;
        }
        names.append(name.isEmpty() ? kSomeone : name.section(QLatin1Char(' '), 0, 0));
    }
    return names;
}
