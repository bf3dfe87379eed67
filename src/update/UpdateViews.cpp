// What the update strip and the update card share: the figures they write
// and the check the user asks for.

#include "update/UpdateViews.h"

#include <QMessageBox>
#include <QPointer>

#include "update/Updater.h"

namespace updateview {

QString megabytes(qint64 bytes)
{
    constexpr qint64 kMiB = 1024 * 1024;
    const double mib = double(bytes) / double(kMiB);
    // Below ten the tenth still tells progress apart; above it only clutters.
    const int decimals = bytes <= 10 * kMiB - 1 ? 1 : 0;
    return QString::number(mib, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString stepLine() { return QStringLiteral("%1 → %2").arg(Updater::current(), Updater::get()->offer.version); }

int percent(qint64 received, qint64 total)
{
    if (total < 1)
        return 0;
    return int(qBound(qint64(0), received * 100 / total, qint64(100)));
}

} // namespace updateview

namespace {

bool newerHeld(const Updater *u)
{
    return !u->offer.version.isEmpty() && Updater::compare(u->offer.version, Updater::current()) > 0;
}

} // namespace

void UpdateWindow::checkNow(QWidget *w)
{
    if (!w)
        return;
    Updater *u = Updater::get();
    if (newerHeld(u) && u->state != Updater::Checking) {
        open(w);
        return;
    }
    // Lives until the one answer, or goes with w. The answer cuts both
    // connections at once: a box runs a loop of its own, in which a
    // deferred deletion would not yet have happened.
    auto *context = new QObject(w);
    QPointer<QWidget> over(w);
    const auto done = [u, context] {
        disconnect(u, nullptr, context, nullptr);
        context->deleteLater();
    };
    connect(u, &Updater::upToDate, context, [done, over] {
        done();
        if (over)
            QMessageBox::information(over, QStringLiteral("Обновления"),
                QStringLiteral("У вас последняя версия — %1.").arg(Updater::current()), QMessageBox::Ok);
    });
    connect(u, &Updater::changed, context, [done, over, u] {
        if (u->state == Updater::Idle || u->state == Updater::Checking)
            return;
        done();
        if (!over)
            return;
        if (u->state == Updater::Failed && !newerHeld(u)) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Обновления"), u->error, QMessageBox::Ok, over);
            box.setTextFormat(Qt::PlainText);
            box.exec();
        } else {
            open(over);
        }
    });
    u->check(true);
}
