// The city search of the account page against the local test service:
//
//   bench_city                     requests sent for words typed at 100 ms a
//                                  key (goal: one per pause), and the time to
//                                  fill and paint the list with 10 and 1,000
//                                  suggestions
//   bench_city --callgrind KIND N  only N keystrokes (KIND "dialog": into the
//                                  dialog's field; "bare": into the same field
//                                  with nothing connected; "restart": the pause
//                                  timer's restart alone), for callgrind (see
//                                  callgrind-city.sh here)
//
// A keystroke should cost the field's own work and one restart of the pause
// timer, nothing more: the search runs only when the pause has passed.

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "TestService.h"
#include "core/Api.h"
#include "settings/CityDialog.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kLetter = QStringLiteral("а");

QJsonArray suggestions(int n)
{
    QJsonArray out;
    for (int i = 0; i < n; ++i) {
        out.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Город %1").arg(i)},
            {QStringLiteral("region"), QStringLiteral("Область %1").arg(i % 80)},
            {QStringLiteral("country"), QStringLiteral("Россия")}, {QStringLiteral("lat"), 55.0 + i * 0.001},
            {QStringLiteral("lon"), 37.0}});
    }
    return out;
}

// Types the words one key every 100 ms, with a pause of a second after each
// word, and answers how many searches the service saw.
int typed(TestService &service, CityDialog &dialog, const QStringList &words)
{
    service.clearLog();
    QString keys;
    for (const QString &w : words)
        keys += w + QLatin1Char('\n'); // '\n': the pause after the word
    int at = 0;
    QEventLoop loop;
    QTimer typist;
    typist.setInterval(100);
    QObject::connect(&typist, &QTimer::timeout, &loop, [&] {
        if (at == keys.size()) {
            typist.stop();
            loop.quit();
            return;
        }
        const QChar c = keys.at(at++);
        if (c == QLatin1Char('\n'))
            typist.setInterval(1000);
        else {
            typist.setInterval(100);
            dialog.field->insert(QString(c));
        }
    });
    typist.start();
    loop.exec();
    ServiceLogin::settle();
    return int(service.requests("GET", QStringLiteral("/api/geo/cities")).size());
}

double fillMs(CityDialog &dialog, int n)
{
    Reply reply;
    reply.status = 200;
    reply.body = QJsonDocument(suggestions(n)).toJson(QJsonDocument::Compact);
    std::vector<double> runs;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer t;
        t.start();
        dialog.fill(reply);
        dialog.list->viewport()->repaint();
        runs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

} // namespace

// Kept out of line, so that callgrind can count inside it alone.
__attribute__((noinline)) void measuredKeys(QLineEdit *field, QTimer *timer, int n)
{
    for (int i = 0; i < n; ++i) {
        if (field)
            field->insert(kLetter);
        else
            timer->start();
    }
}

int main(int argc, char *argv[])
{
    GuiFixture::prepare();
    QApplication app(argc, argv);
    GuiFixture::setUp();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    if (argc >= 4 && qstrcmp(argv[1], "--callgrind") == 0) {
        const QByteArray kind = argv[2];
        const int n = QByteArray(argv[3]).toInt();
        CityDialog dialog(nullptr);
        dialog.show();
        QCoreApplication::processEvents();
        // One keystroke first, so that nothing is measured for the first time.
        dialog.field->insert(kLetter);
        if (kind == "bare") // the same field with nothing listening to it
            QObject::disconnect(dialog.field, &QLineEdit::textChanged, nullptr, nullptr);
        if (kind == "dialog" || kind == "bare")
            measuredKeys(dialog.field, nullptr, n);
        else
            measuredKeys(nullptr, &dialog.pause, n);
        std::printf("%s: %d keys\n", kind.constData(), n);
        return 0;
    }

    TestService service;
    if (!ServiceLogin::startSignedIn(service, kMe)) {
        std::fprintf(stderr, "the test service did not start\n");
        return 1;
    }
    service.seed(QJsonObject{{QStringLiteral("cities"), suggestions(20)}});
    CityDialog dialog(nullptr);
    dialog.show();

    const QStringList oneWord{QStringLiteral("Санкт-Петербург")};
    const QStringList threeWords{QStringLiteral("Нижний"), QStringLiteral(" Новгород"), QStringLiteral("ский")};
    std::printf("city search, keys 100 ms apart\n");
    std::printf("  1 word of %lld keys, 1 pause:     %d requests (goal 1)\n", qlonglong(oneWord.first().size()),
        typed(service, dialog, oneWord));
    dialog.field->clear();
    std::printf("  3 words of 6, 9, 4 keys, 3 pauses: %d requests (goal 3)\n", typed(service, dialog, threeWords));
    for (int n : {10, 1000})
        std::printf("  fill and paint the list, %4d suggestions: %8.3f ms (median of 15)\n", n, fillMs(dialog, n));
    return 0;
}
