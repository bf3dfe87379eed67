/*
 * Keeps one chat's strip in step with the service and paints it. setChat, the poll timer and the
 * delayed looks after events lead to refresh, which asks for the live status first and, outside
 * channels, for the call status when no broadcast runs. The answer shows or hides the bar and,
 * while there is something to show, arms the next poll. Hub events can show the bar ahead of any
 * answer, and startedAt then holds it up for a while. Two counters keep stale work out: generation
 * marks a round of queries, m_binding a choice of chat.
 */
#include "calls/CallBar.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "calls/GroupCall.h"
#include "core/Api.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "look/Theme.h"

namespace {

constexpr int kHeight = 44;
constexpr int kRunningPollMs = 8000;
constexpr int kGracePollMs = 2500;
constexpr int kGraceMs = 15000;
constexpr int kAfterEventMs = 2500;
constexpr int kAfterCloseMs = 1200;

const QColor kLive(0xF0, 0x4E, 0x4E);
const QColor kCall(0x3D, 0xB3, 0x63);

struct Status {
    bool active = false;
    int count = 0;

    static Status parse(const Reply &reply)
    {
        // A failed reply reads the same as nothing running: inactive, with a count of 0.
        Status s;
        if (!reply.ok())
            return s;
        const QJsonObject o = reply.data().toObject();
        s.active = o.value(QStringLiteral("active")).toBool(false);
        s.count = o.value(QStringLiteral("count")).toInt(0);
        return s;
    }
};

qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace

CallBar::CallBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    // Qt shows a child along with its parent unless the child was hidden explicitly.
    QWidget::hide();
    // Single shot, because the answer to each round decides whether there is a next one and how
    // soon.
    poll.setSingleShot(true);
    connect(&poll, &QTimer::timeout, this, &CallBar::refresh);
    connect(Hub::get(), &Hub::event, this, &CallBar::onHub);
    connect(Theme::get(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(GroupCall::get(), &GroupCall::changed, this, [this] {
        if (inside())
            hide();
    });
    // The call may go on without the user: look again once the session is gone.
    connect(GroupCall::get(), &GroupCall::closed, this, [this] { later(kAfterCloseMs); });
}

QSize CallBar::sizeHint() const { return QSize(400, kHeight); }

// At a timeScale of 100 the 8000 ms poll becomes 80 ms; the result never falls below 1 ms.
// timeScale must not be 0.
int CallBar::scaled(int ms) const { return std::max(1, int(std::lround(ms / timeScale))); }

// A refresh asked for by an event of the chat shown before would ask about
// the new chat a second time and drop the answer to its first question.
void CallBar::later(int ms)
{
    QTimer::singleShot(scaled(ms), this, [this, binding = m_binding] {
        if (binding == m_binding)
            refresh();
    });
}

bool CallBar::inside() const
{
    // Two empty ids would compare equal, so a bar bound to no chat is ruled out first.
    const GroupCall *call = GroupCall::get();
    return call->active && !chatId.isEmpty() && call->chatId == chatId;
}

void CallBar::setChat(const QString &id)
{
    chatId = id;
    ++m_binding;
    startedAt = 0;
    poll.stop();
    // Answers still on their way are dropped even if the new id is empty or the same chat is set
    // again, where comparing ids alone would not be enough.
    ++generation;
    hide();
    if (!id.isEmpty())
        refresh();
}

void CallBar::refresh()
{
    // Each refresh arms the next poll when it is answered; a poll left armed
    // by an earlier answer would start a second round that drops this one.
    poll.stop();
    if (chatId.isEmpty())
        return;
    const Chat *chat = Store::get()->chat(chatId);
    if (!chat || chat->type == QLatin1String("Direct")) {
        hide();
        return;
    }
    // Both queries of a round carry this number, so a newer refresh makes either answer void.
    const int g = ++generation;
    const QString id = chatId;
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/media/live/%1/status").arg(Api::seg(id)),
        guarded(this, [this, g, id](const Reply &r) { onLive(r, g, id); }));
}

void CallBar::onLive(const Reply &reply, int g, const QString &id)
{
    if (g != generation || id != chatId)
        return;
    const Status s = Status::parse(reply);
    // An active broadcast with a count of 0 is treated as not running, and the round goes on to
    // the call status.
    if (s.active && s.count > 0) {
        show(true, s.count);
        poll.start(scaled(kRunningPollMs));
        return;
    }
    // Looked up again, as the store may have changed while the reply was on its way. For a channel
    // the round ends here, with no call query.
    const Chat *chat = Store::get()->chat(chatId);
    if (!chat || chat->type == QLatin1String("Channel")) {
        hide();
        return;
    }
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/media/call/%1/status").arg(Api::seg(id)),
        guarded(this, [this, g, id](const Reply &r) { onCall(r, g, id); }));
}

void CallBar::onCall(const Reply &reply, int g, const QString &id)
{
    if (g != generation || id != chatId)
        return;
    const Status s = Status::parse(reply);
    if (s.active && s.count > 0) {
        show(false, s.count);
        poll.start(scaled(kRunningPollMs));
        return;
    }
    // The service's status may lag a "started" event by a few seconds.
    if (startedAt == 0 || now() - startedAt >= scaled(kGraceMs)) {
        hide();
        return;
    }
    // Within the grace period the bar stays up without a number and asks again sooner, every 2.5 s
    // instead of 8, until the status catches up or 15 s have passed since the event.
    show(false, 0);
    poll.start(scaled(kGracePollMs));
}

void CallBar::show(bool form, int n)
{
    if (inside()) {
        hide();
        return;
    }
    live = form;
    count = n;
    QWidget::show();
    update();
}

void CallBar::onHub(const QString &target, const QJsonArray &arguments)
{
    const bool started = target == QLatin1String("GroupCallStarted");
    const bool updated = target == QLatin1String("GroupCallUpdated");
    const bool liveStarted = target == QLatin1String("LiveStarted");
    if (!started && !updated && !liveStarted)
        return;
    const QJsonObject payload = arguments.isEmpty() ? QJsonObject() : arguments.first().toObject();
    // Going through QVariant lets an id sent as a JSON number match the same id sent as a string.
    const QString chat = payload.value(QStringLiteral("chatId")).toVariant().toString();
    if (chatId.isEmpty() || chat != chatId)
        return;
    if (updated) {
        // A missing or unreadable count becomes -1, which keeps it apart from a real 0, the end of
        // the call.
        const int n = payload.value(QStringLiteral("count")).toInt(-1);
        if (n > 0 && !live) {
            show(false, n);
        } else if (n == 0 && !live) {
            // Ends the grace period too; otherwise the next refresh could bring the finished call
            // back.
            startedAt = 0;
            hide();
        } else {
            // Either a broadcast is on show, which a call's count must not overwrite, or the count
            // is unusable: the service is asked instead.
            later(kAfterEventMs);
        }
        return;
    }
    startedAt = now();
    show(liveStarted, liveStarted ? 1 : 0);
    later(kAfterEventMs);
}

void CallBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit joinAsked(live);
}

QString CallBar::text() const
{
    // One of the count is not a viewer: a count of 5 reads as 4 watching, and 1 or less gives the
    // label without a number.
    if (live)
        return count <= 1 ? QStringLiteral("Идёт трансляция")
                          : QStringLiteral("Идёт трансляция · %1 смотрят").arg(count - 1);
    return count <= 0 ? QStringLiteral("Идёт звонок") : QStringLiteral("Идёт звонок · %1").arg(count);
}

void CallBar::paintEvent(QPaintEvent *)
{
    const Theme *theme = Theme::get();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = live ? kLive : kCall;
    const double W = width(), H = height();
    p.fillRect(rect(), theme->panel);
    p.fillRect(QRectF(0, H - 1, W, 1), theme->border);
    QColor tint = accent;
    tint.setAlpha(28);
    p.fillRect(rect(), tint);

    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(QRectF(17, H / 2 - 5, 10, 10));

    p.setPen(theme->text);
    p.setFont(theme->font(14, 600));
    // The text's box ends 122 px before the right edge, leaving that space to the pill.
    p.drawText(QRectF(38, 0, W - 160, H), Qt::AlignLeft | Qt::AlignVCenter, text());

    const QString label = live ? QStringLiteral("Смотреть") : QStringLiteral("Войти");
    const QFont buttonFont = theme->font(13, 600);
    p.setFont(buttonFont);
    // The 28 px are 14 on each side of the label, equal to the radius of the pill's round ends.
    const double bw = QFontMetricsF(buttonFont).horizontalAdvance(label) + 28;
    const QRectF pill(W - bw - 14, (H - 28) / 2, bw, 28);
    p.setBrush(accent);
    p.drawRoundedRect(pill, 14, 14);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, label);
}
