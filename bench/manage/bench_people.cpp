// What a key costs in the people picker of the add-members and new group
// dialogs: the refill of the list (filter, order, one row per person shown)
// for 200 and for 2,000 candidates, typed key by key as "ан", erased, then
// "@ni". Also how many avatars were drawn: once per person, never per refill.
//
//   bench_people        prints the figures

#include "manage/PeoplePicker.h"
#include "support/GuiFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QWidget>

#include <cstdio>

namespace {

const char *const kFirst[] = {"Анна", "Борис", "Вера", "Глеб", "Дарья", "Егор", "Жанна", "Зоя", "Иван", "Нина"};
const char *const kLast[] = {"Смирнова", "Орлов", "Лис", "Новиков", "Кузнецова", "Белов", "Ли", "Гаврилов"};

void run(int people)
{
    QWidget window;
    auto *search = new QLineEdit(&window);
    auto *list = new QListWidget(&window);
    auto *status = new QLabel(&window);
    list->setGeometry(0, 40, 400, 700);
    manage::PeoplePicker picker(search, list, status, [](const QJsonValue &) { return std::nullopt; }, &window);
    for (int i = 0; i < people; ++i) {
        const QString id = QStringLiteral("u-%1").arg(i);
        picker.candidates.insert(id,
            {id,
                QStringLiteral("%1 %2 %3")
                    .arg(QString::fromUtf8(kFirst[i % 10]), QString::fromUtf8(kLast[(i / 10) % 8]))
                    .arg(i),
                QStringLiteral("user%1").arg(i), QString()});
    }
    window.show();
    picker.fill();
    QApplication::processEvents();

    // A warm-up pass, then the measured one.
    const QString keys = QStringLiteral("ан\b\b@ni\b\b\b");
    double ms = 0;
    int refills = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (QChar k : keys) {
            QElapsedTimer t;
            t.start();
            if (k == QLatin1Char('\b'))
                QTest::keyClick(search, Qt::Key_Backspace);
            else
                QTest::sendKeyEvent(QTest::Click, search, Qt::Key_unknown, QString(k), Qt::NoModifier);
            QApplication::processEvents(); // the repaint of the list
            if (pass == 1) {
                ms += double(t.nsecsElapsed()) / 1e6;
                ++refills;
            }
        }
    }
    picker.searchTimer.stop();
    std::printf("%5d candidates: %7.3f ms per key (%d keys), avatars drawn %lld\n", people, ms / refills, refills,
        static_cast<long long>(picker.facesDrawn()));
}

} // namespace

int main(int argc, char **argv)
{
    GuiFixture::prepare();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    GuiFixture::setUp();
    run(200);
    run(2000);
    return 0;
}
