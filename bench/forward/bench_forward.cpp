// What opening the forward dialog and one keystroke in its search field cost
// over 200 and 2,000 chats, each row with a 72 px avatar, paint included: the
// dialog made, shown and painted; the list rebuilt by ForwardDialog::fill and
// painted again. Avatars are drawn as their rows are painted, so opening costs
// the same at both sizes; later keystrokes reuse the avatars already drawn.
// Printed: the opening, the mean and the slowest of a typed and erased
// filter, and an opening with the reuse defeated (a fresh dialog each time).
//
//   bench_forward

#include "chat/ForwardDialog.h"
#include "core/Store.h"
#include "support/GuiFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace {

const QString kMe = QStringLiteral("u-me");
const QStringList kNames{"Анна Петрова", "Борис", "Команда проекта", "Новости города", "Семья", "Дача", "Работа",
    "Книжный клуб", "Футбол по средам", "Соседи"};

void fillStore(int count)
{
    Store *store = Store::get();
    store->chats.clear();
    const QJsonObject me{{"id", kMe}, {"displayName", "Я"}, {"username", "me"}};
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1 %2").arg(kNames.at(i % kNames.size())).arg(i);
        QJsonObject chat{{"id", QStringLiteral("c-%1").arg(i)}, {"name", name}};
        if (i % 3 == 0) {
            const QJsonObject peer{{"id", QStringLiteral("u-%1").arg(i)}, {"displayName", name},
                {"username", QStringLiteral("user%1").arg(i)}};
            chat.insert("type", "Direct");
            chat.insert("members", QJsonArray{me, peer});
        } else {
            chat.insert("type", i % 3 == 1 ? "Group" : "Channel");
            chat.insert("members", QJsonArray{me});
        }
        store->chats.append(Chat::parse(chat, kMe));
    }
}

double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// Shows the dialog and paints it once it is on screen, without sleeping.
void showPainted(ForwardDialog &dialog)
{
    dialog.show();
    while (!dialog.windowHandle() || !dialog.windowHandle()->isExposed())
        QCoreApplication::processEvents();
    dialog.repaint();
}

} // namespace

int main(int argc, char **argv)
{
    GuiFixture::prepare();
    QApplication app(argc, argv);
    GuiFixture::setUp();

    QWidget window;
    window.resize(1200, 900);
    const QStringList keys{"к", "ко", "ком", "кома", "ком", "ко", "к", "", "а", "ан", "анн", "ан", "а", ""};
    for (int count : {200, 2000}) {
        fillStore(count);
        QElapsedTimer t;
        t.start();
        ForwardDialog dialog(&window);
        showPainted(dialog);
        const double first = msSince(t);
        double total = 0;
        double worst = 0;
        for (const QString &k : keys) {
            t.restart();
            dialog.fill(k);
            dialog.list->viewport()->repaint();
            const double ms = msSince(t);
            total += ms;
            worst = std::max(worst, ms);
        }
        // Without reuse: every fill draws every avatar again.
        t.restart();
        for (int i = 0; i < 3; ++i) {
            ForwardDialog fresh(&window);
            showPainted(fresh);
        }
        const double cold = msSince(t) / 3;
        std::printf("%5d chats: opened and painted %7.2f ms; per keystroke mean %6.2f ms, slowest %6.2f ms "
                    "(%d avatars drawn in all); without reuse %7.2f ms\n",
            count, first, total / double(keys.size()), worst, dialog.drawnIcons, cold);
    }
    return 0;
}
