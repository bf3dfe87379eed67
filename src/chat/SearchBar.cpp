/*
 * Runs a delayed search over one conversation and walks through the message ids it brings back.
 * Each change of the text restarts a timer, its timeout calls search, and the reply fills the hit
 * list and reports the first hit at once; the arrows and Enter then move through the list. The
 * position is -1 while the list is empty, so the two are reset together. Replies come back later,
 * so each is checked against the query and chat it was asked for before it may touch the list.
 */
#include "chat/SearchBar.h"

#include "core/Api.h"
#include "look/Icons.h"
#include "look/Theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTransform>
#include <QUrl>

namespace {

QPushButton *stepButton(QWidget *parent, const QString &tip)
{
    auto *b = new QPushButton(parent);
    b->setFlat(true);
    // The stylesheet's 17 px corner radius is half of this side, which makes the hover patch a
    // circle; change the two together.
    b->setFixedSize(34, 34);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(20, 20));
    b->setToolTip(tip);
    return b;
}

// Escapes everything but letters, digits and "-._~", so a query such as "a&b" travels as "a%26b"
// and cannot end its own parameter. The result is plain ASCII, so Latin-1 loses nothing.
QString encoded(const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

} // namespace

SearchBar::SearchBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(48);
    // Starting a running timer begins its interval again: changes at 0, 200 and 400 ms give a
    // single search at 750 ms.
    debounce.setSingleShot(true);
    debounce.setInterval(350);

    query = new QLineEdit(this);
    query->setPlaceholderText(QStringLiteral("Поиск по переписке"));
    query->setClearButtonEnabled(true);
    // restyle sets the icon on the field's first action, so this one must be added before restyle
    // first runs.
    query->addAction(new QAction(query), QLineEdit::LeadingPosition);
    query->installEventFilter(this);
    count = new QLabel(this);
    count->setTextFormat(Qt::PlainText); // a failure shows the service's own words
    earlier = stepButton(this, QStringLiteral("Раньше (Enter)"));
    later = stepButton(this, QStringLiteral("Позже (Shift+Enter)"));
    closeButton = stepButton(this, QStringLiteral("Закрыть (Esc)"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 6, 10, 6);
    layout->setSpacing(6);
    layout->addWidget(query, 1);
    layout->addWidget(count);
    layout->addWidget(earlier);
    layout->addWidget(later);
    layout->addWidget(closeButton);

    connect(query, &QLineEdit::textChanged, &debounce, qOverload<>(&QTimer::start));
    connect(&debounce, &QTimer::timeout, this, &SearchBar::search);
    // The hits are taken to run from newest to oldest, so going back in time means a higher index.
    connect(earlier, &QPushButton::clicked, this, [this] { step(+1); });
    connect(later, &QPushButton::clicked, this, [this] { step(-1); });
    connect(closeButton, &QPushButton::clicked, this, &SearchBar::close);
    connect(Theme::get(), &Theme::changed, this, &SearchBar::restyle);
    restyle();
    hide();
}

void SearchBar::restyle()
{
    const Theme *t = Theme::get();
    // Only the hover colour is written with its alpha; the other three lose any translucency here.
    setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 16px; "
                                 "padding: 6px 12px; font-size: 14px; }"
                                 "QLabel { color: %3; font-size: 13px; padding: 0 6px; }"
                                 "QPushButton { border: none; border-radius: 17px; } "
                                 "QPushButton:hover { background: %4; }")
                      .arg(t->input.name(QColor::HexRgb), t->text.name(QColor::HexRgb), t->muted.name(QColor::HexRgb),
                          t->hover.name(QColor::HexArgb)));
    query->actions().constFirst()->setIcon(icons::icon(QStringLiteral("search"), t->muted));
    // An up arrow: the down arrow turned over.
    QPixmap up = icons::pixmap(QStringLiteral("down"), 22, t->secondaryText, 2.0);
    // The ratio is carried over to the turned pixmap because it decides the logical size: 44
    // pixels at ratio 2 count as 22 units, at ratio 1 as 44.
    const qreal ratio = up.devicePixelRatio();
    up = up.transformed(QTransform().rotate(180));
    up.setDevicePixelRatio(ratio);
    earlier->setIcon(QIcon(up));
    later->setIcon(icons::icon(QStringLiteral("down"), t->secondaryText));
    closeButton->setIcon(icons::icon(QStringLiteral("close"), t->secondaryText));
}

void SearchBar::begin(const QString &id)
{
    if (id != chatId) {
        query->blockSignals(true); // clearing is no search
        query->clear();
        query->blockSignals(false);
        // A search still waiting for the old chat would otherwise run with the new id. One already
        // sent is dropped when its reply finds another chatId.
        debounce.stop();
        hits.clear();
        current = -1;
        count->clear();
    }
    chatId = id;
    show();
    query->setFocus(Qt::OtherFocusReason);
    query->selectAll();
}

QString SearchBar::requestPath(const QString &chatId, const QString &query)
{
    // Both values go into one arg call on purpose. An id "a/b" is encoded as "a%2Fb", and a
    // second, chained arg would take its "%2" for a placeholder.
    return QStringLiteral("/search/messages?limit=100&chatId=%1&q=%2").arg(encoded(chatId), encoded(query));
}

void SearchBar::search()
{
    const QString q = query->text().trimmed();
    hits.clear();
    current = -1;
    // Length is judged after trimming, so " a " counts as one character: the counter is emptied
    // and nothing is sent.
    if (q.size() < 2) {
        count->clear();
        return;
    }
    count->setText(QStringLiteral("…"));
    Api::get()->authorized(QStringLiteral("GET"), requestPath(chatId, q), QJsonObject(),
        guarded(this, [this, q, asked = chatId](const Reply &reply) {
            // A newer search is on its way, or the bar went to another chat.
            if (query->text().trimmed() != q || chatId != asked)
                return;
            if (!reply.ok()) {
                count->setText(reply.error());
                return;
            }
            // The list may be the data itself or sit under "items"; any other shape gives an empty
            // array and ends as no hits.
            const QJsonValue data = reply.data();
            const QJsonArray items
                = data.isArray() ? data.toArray() : data.toObject().value(QStringLiteral("items")).toArray();
            for (const QJsonValue &v : items) {
                const QJsonObject o = v.toObject();
                // A string messageId wins over id. Entries with neither are left out, so the
                // counter covers only hits that can be opened.
                const QJsonValue messageId = o.value(QStringLiteral("messageId"));
                const QString id
                    = messageId.isString() ? messageId.toString() : o.value(QStringLiteral("id")).toString();
                if (!id.isEmpty())
                    hits.append(id);
            }
            if (hits.isEmpty()) {
                count->setText(QStringLiteral("Ничего"));
                return;
            }
            current = 0;
            count->setText(QStringLiteral("1 из %1").arg(hits.size()));
            emit go(hits.constFirst());
        }));
}

void SearchBar::step(int delta)
{
    if (hits.isEmpty())
        return;
    // At either end the position stays put but go is still emitted: with 5 hits, +1 at index 4
    // shows "5 из 5" and reports the same message again.
    current = qBound(0, current + delta, int(hits.size()) - 1);
    count->setText(QStringLiteral("%1 из %2").arg(current + 1).arg(hits.size()));
    emit go(hits.at(current));
}

// Stands in for QWidget::close, so no close event is involved. Listeners hear closed once the bar
// is already hidden.
void SearchBar::close()
{
    hide();
    emit closed();
}

bool SearchBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == query && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape) {
            // The bar handles these keys itself and returns true, so the field never sees them;
            // all other keys pass on to the field for typing.
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchBar::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        step(event->modifiers() & Qt::ShiftModifier ? -1 : +1);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void SearchBar::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    QPainter p(this);
    p.fillRect(rect(), t->panel);
    p.fillRect(QRect(0, height() - 1, width(), 1), t->border);
}
