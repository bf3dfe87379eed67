// Name badges, status emoji, unread pills, role labels, plurals and short
// times, drawn offscreen; the badge rows are written to badges.png beside
// the program for a person to look at.

#include "core/Api.h"
#include "core/Session.h"
#include "look/Emoji.h"
#include "look/Paint.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/Resolver.h"
#include "model/Models.h"
#include "service/TestService.h"
#include "support/Encoded.h"
#include "support/ServiceLogin.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QJsonObject>
#include <QPainter>
#include <QStandardPaths>
#include <QTest>

namespace {

QImage canvas(QSize size = QSize(300, 40))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The horizontal extent of everything painted, [left, right), or (-1, -1).
QPair<int, int> inked(const QImage &image)
{
    int left = -1;
    int right = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                if (left < 0)
                    left = x;
                right = x + 1;
                break;
            }
        }
    }
    return {left, right};
}

Person person(const QString &status, bool vip, const QString &staff, bool composer)
{
    Person p;
    p.displayName = QStringLiteral("Имя");
    p.statusEmoji = status;
    p.isVip = vip;
    p.staffBadge = staff;
    p.isComposer = composer;
    return p;
}

QByteArray starPng()
{
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xB3, 0x00));
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? 10 : 23;
        const double a = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(24 + r * std::cos(a), 24 + r * std::sin(a));
    }
    p.drawPolygon(star);
    p.end();
    return encoded(image);
}

QDateTime local(int y, int m, int d, int h, int min) { return QDateTime(QDate(y, m, d), QTime(h, min)); }

} // namespace

class BadgesTest : public QObject {
    Q_OBJECT

private:
    TestService service;

private slots:
    void initTestCase()
    {
        QVERIFY(ServiceLogin::startSignedIn(service, QStringLiteral("me")));
        service.putFile(QStringLiteral("/media/star.png"), starPng(), "image/png");
        service.seed(QJsonObject{{QStringLiteral("stickers"),
            QJsonObject{{QStringLiteral("st-star"),
                QJsonObject{{QStringLiteral("imageUrl"), QStringLiteral("/media/star.png")}}}}}});
        QVERIFY(!emoji::image(QStringLiteral("🔥")).isNull());
        QVERIFY(emoji::image(QStringLiteral("abc")).isNull());
    }

    // ---------------------------------------------------------------- short times

    void shortTime_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");
        const QDateTime tue = local(2026, 3, 10, 0, 1); // Tuesday, a minute past midnight
        QTest::newRow("yesterday 23:59 at 00:01") << local(2026, 3, 9, 23, 59) << tue << "вчера";
        QTest::newRow("same day") << local(2026, 3, 10, 0, 0) << tue << "00:00";
        QTest::newRow("same day, later hour") << local(2026, 3, 10, 9, 5) << local(2026, 3, 10, 23, 0) << "09:05";
        QTest::newRow("two days ago") << local(2026, 3, 8, 12, 0) << tue << "вс";
        QTest::newRow("six days ago") << local(2026, 3, 4, 12, 0) << tue << "ср";
        QTest::newRow("seven days ago") << local(2026, 3, 3, 23, 59) << tue << "03.03";
        QTest::newRow("last year") << local(2025, 12, 31, 10, 0) << local(2026, 1, 8, 12, 0) << "31.12.25";
        QTest::newRow("last year, yesterday") << local(2025, 12, 31, 23, 0) << local(2026, 1, 1, 0, 5) << "вчера";
        QTest::newRow("last year, within the week") << local(2025, 12, 29, 8, 0) << local(2026, 1, 3, 8, 0) << "пн";
        QTest::newRow("tomorrow (clock skew)") << local(2026, 3, 11, 8, 0) << tue << "ср";
        // The service's UTC is shown in local time (Moscow, +3): the 9th in
        // UTC is already the 10th here.
        QTest::newRow("UTC late evening") << QDateTime(QDate(2026, 3, 9), QTime(21, 30), Qt::UTC) << tue << "00:30";
        QTest::newRow("UTC now given") << local(2026, 3, 9, 23, 0)
                                       << QDateTime(QDate(2026, 3, 9), QTime(21, 1), Qt::UTC) << "вчера";
        QTest::newRow("invalid") << QDateTime() << tue << "";
    }

    void shortTime()
    {
        QFETCH(QDateTime, time);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        QCOMPARE(paint::shortTime(time, now), expected);
    }

    void shortTimeClock()
    {
        const QDateTime now = QDateTime::currentDateTime();
        QCOMPARE(paint::shortTime(now), now.toString(QStringLiteral("HH:mm")));
        QCOMPARE(paint::shortTime(now.addDays(-30)), paint::shortTime(now.addDays(-30), now));
    }

    // ---------------------------------------------------------------- labels and plurals

    void rolesHint_data()
    {
        QTest::addColumn<QString>("staff");
        QTest::addColumn<bool>("composer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("admin composer") << "admin" << true << "Администрация Тарвело · Композитор";
        QTest::newRow("moderator") << "moderator" << false << "Модератор Тарвело";
        QTest::newRow("composer") << "" << true << "Композитор";
        QTest::newRow("capital letter") << "Admin" << false << "";
        QTest::newRow("unknown badge, composer") << "owner" << true << "Композитор";
        QTest::newRow("nobody") << "" << false << "";
    }

    void rolesHint()
    {
        QFETCH(QString, staff);
        QFETCH(bool, composer);
        QFETCH(QString, expected);
        QCOMPARE(paint::rolesHint(person(QString(), true, staff, composer)), expected);
    }

    void plural_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("expected");
        for (qint64 n : {1, 21, 101, 1001, -1, -21})
            QTest::addRow("%lld", n) << n << "голос";
        for (qint64 n : {2, 3, 4, 22, 34, 102, -2})
            QTest::addRow("%lld", n) << n << "голоса";
        for (qint64 n : {0, 5, 10, 11, 12, 14, 19, 20, 111, 112, 1000, -11})
            QTest::addRow("%lld", n) << n << "голосов";
        QTest::addRow("min") << std::numeric_limits<qint64>::min() << "голосов"; // ...808
    }

    void plural()
    {
        QFETCH(qint64, n);
        QFETCH(QString, expected);
        QCOMPARE(
            paint::plural(n, QStringLiteral("голос"), QStringLiteral("голоса"), QStringLiteral("голосов")), expected);
    }

    // ---------------------------------------------------------------- status and badges

    void widths_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("vip");
        QTest::addColumn<QString>("staff");
        QTest::addColumn<bool>("composer");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("expected"); // < 0: the text fallback, its first character's advance + 6
        QTest::newRow("nothing") << "" << false << "" << false << 30.0 << 0.0;
        QTest::newRow("emoji") << "🔥" << false << "" << false << 30.0 << 22.0;
        QTest::newRow("emoji, low row") << "🔥" << false << "" << false << 12.0 << 16.0;
        QTest::newRow("custom, not loaded") << "![e](st-unknown)" << false << "" << false << 30.0 << 22.0;
        QTest::newRow("custom, empty ref") << "![e]()" << false << "" << false << 30.0 << 22.0;
        QTest::newRow("word") << "abc" << false << "" << false << 30.0 << -1.0;
        QTest::newRow("500 letters") << QString(500, u'w') << false << "" << false << 30.0 << -1.0;
        QTest::newRow("vip") << "" << true << "" << false << 30.0 << 21.0;
        QTest::newRow("vip moderator composer") << "" << true << "moderator" << true << 30.0 << 63.0;
        QTest::newRow("all, with status") << "🔥" << true << "admin" << true << 30.0 << 22.0 + 63.0;
        QTest::newRow("all, low row") << "🔥" << true << "admin" << true << 12.0 << 16.0 + 48.0;
        QTest::newRow("capital staff") << "" << false << "Moderator" << false << 30.0 << 0.0;
    }

    // The width each call reports is what the row lays out by, and nothing is
    // painted outside it.
    void widths()
    {
        QFETCH(QString, status);
        QFETCH(bool, vip);
        QFETCH(QString, staff);
        QFETCH(bool, composer);
        QFETCH(double, height);
        QFETCH(double, expected);
        if (expected < 0) {
            QFont f = Theme::get()->font(13, 400);
            f.setFamilies({Theme::emojiFamily()});
            // The box holds one character: the rest of a long status is not drawn.
            expected = std::min(QFontMetricsF(f).horizontalAdvance(status.left(1)), std::min(height, 18.0)) + 6;
        }
        QImage image = canvas();
        QPainter p(&image);
        p.setPen(Qt::black);
        const double x = 10;
        const double used = paint::badges(p, x, QRectF(0, 5, 300, height), person(status, vip, staff, composer));
        p.end();
        QCOMPARE(used, expected);
        const auto [left, right] = inked(image);
        if (used == 0 || status.startsWith(QLatin1String("![e]"))) {
            QCOMPARE(left, -1); // nothing to see yet
            return;
        }
        QVERIFY2(left >= x + 4 - 1, qPrintable(QString::number(left)));
        QVERIFY2(right <= x + used + 1, qPrintable(QString::number(right)));
        QVERIFY(right >= x + used - 4 - 1); // the last item reaches its end
    }

    // Three badges in table order: violet, then green, then pink.
    void badgeOrder()
    {
        QImage image = canvas(QSize(120, 30));
        QPainter p(&image);
        paint::badges(p, 0, QRectF(0, 0, 120, 30), person(QString(), true, QStringLiteral("moderator"), true));
        p.end();
        // A point of each body, left of the glyph and below the gloss.
        auto at = [&](int i) { return QColor(image.pixel(int(4 + i * 21 + 3), 19)); };
        QVERIFY2(at(0).blue() > at(0).green() + 60, qPrintable(at(0).name()));
        QVERIFY2(at(1).green() > at(1).red() + 60, qPrintable(at(1).name()));
        QVERIFY2(at(2).red() > at(2).green() + 60 && at(2).blue() > at(2).green() + 60, qPrintable(at(2).name()));
    }

    void customEmojiArrives()
    {
        const QString status = QStringLiteral("![e](st-star)");
        const QRectF row(0, 0, 60, 30);
        auto draw = [&] {
            QImage image = canvas(QSize(60, 30));
            QPainter p(&image);
            double const used = paint::status(p, 0, row, status);
            p.end();
            return qMakePair(used, image);
        };
        QCOMPARE(draw().first, 22.0);
        QTRY_VERIFY(!Images::get()->image(Resolver::get()->sticker(QStringLiteral("st-star"))).isNull());
        const auto [used, image] = draw();
        QCOMPARE(used, 22.0);
        const QColor middle(image.pixel(13, 15));
        QVERIFY2(middle.red() > 200 && middle.blue() < 80 && middle.alpha() == 255, qPrintable(middle.name()));
        QVERIFY(inked(image).first >= 4 && inked(image).second <= 22); // within its box
    }

    // ---------------------------------------------------------------- unread pills

    void pill_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("label"); // empty: nothing drawn
        QTest::newRow("1") << 1 << "1";
        QTest::newRow("99") << 99 << "99";
        QTest::newRow("999") << 999 << "999";
        QTest::newRow("1000") << 1000 << "999+";
        QTest::newRow("max") << std::numeric_limits<int>::max() << "999+";
        QTest::newRow("0") << 0 << "";
        QTest::newRow("negative") << -5 << "";
    }

    void pill()
    {
        QFETCH(int, count);
        QFETCH(QString, label);
        QImage image = canvas(QSize(100, 40));
        QPainter p(&image);
        const QColor fill(0x1E, 0x88, 0xE5);
        const double w = paint::badge(p, QPointF(90, 20), count, fill);
        p.end();
        if (label.isEmpty()) {
            QCOMPARE(w, 0.0);
            QCOMPARE(inked(image).first, -1);
            return;
        }
        const double expected
            = std::max(QFontMetricsF(Theme::get()->font(12, 600)).horizontalAdvance(label) + 12, 20.0);
        QCOMPARE(w, expected);
        if (count == 1)
            QCOMPARE(w, 20.0);
        const auto [left, right] = inked(image);
        QCOMPARE(right, 90);
        QVERIFY(qAbs(left - (90 - w)) <= 1);
        QCOMPARE(QColor(image.pixel(89 - 3, 20)), fill);       // right of the label, inside the pill
        QCOMPARE(qAlpha(image.pixel(80, 9)), 0);               // above the pill's top (10)
        QVERIFY(qAlpha(image.pixel(int(90 - w / 2), 11)) > 0); // the pill's top row
        bool white = false;                                    // the label
        for (int x = left; x < right && !white; ++x) {
            for (int y = 12; y < 28 && !white; ++y)
                white = QColor(image.pixel(x, y)).lightness() > 220;
        }
        QVERIFY(white);
    }

    // ---------------------------------------------------------------- gallery

    void gallery()
    {
        QTRY_VERIFY(!Images::get()->image(Resolver::get()->sticker(QStringLiteral("st-star"))).isNull());
        Theme *theme = Theme::get();
        struct Row {
            QString name;
            Person who;
            QDateTime time;
            int unread;
            bool muted;
        };
        const QDateTime now = local(2026, 3, 10, 18, 30);
        const QList<Row> rows{
            {QStringLiteral("Анна Смирнова"), person(QStringLiteral("🔥"), true, QString(), false),
                local(2026, 3, 10, 9, 5), 1, false},
            {QStringLiteral("Борис Ким"),
                person(QStringLiteral("![e](st-star)"), false, QStringLiteral("admin"), false),
                local(2026, 3, 9, 23, 59), 99, false},
            {QStringLiteral("Вера Лосева"), person(QString(), false, QStringLiteral("moderator"), true),
                local(2026, 3, 5, 12, 0), 999, true},
            {QStringLiteral("Григорий"), person(QStringLiteral("😎"), true, QStringLiteral("admin"), true),
                local(2026, 3, 2, 8, 0), 1000, false},
            {QStringLiteral("Дарья"), person(QStringLiteral("zz"), false, QString(), true), local(2025, 12, 31, 22, 0),
                0, false},
        };
        const int width = 420;
        const int rowH = 56;
        const int listH = rowH * int(rows.size()) + 8;
        const int zoom = 3;
        const int stripH = 60 * zoom;
        const int panelH = listH + stripH;
        QImage image(QSize(width * 2, panelH) * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        for (int side = 0; side < 2; ++side) {
            theme->setDark(side == 1);
            const double x0 = side * width;
            p.fillRect(QRectF(x0, 0, width, panelH), theme->background);
            for (int i = 0; i < rows.size(); ++i) {
                const Row &r = rows.at(i);
                const double top = 4 + i * rowH;
                const QFont nameFont = theme->font(15, 600);
                p.setFont(nameFont);
                p.setPen(theme->text);
                const double nameW = QFontMetricsF(nameFont).horizontalAdvance(r.name);
                const QRectF nameRow(x0 + 12, top + 6, nameW, 22);
                p.drawText(nameRow, Qt::AlignLeft | Qt::AlignVCenter, r.name);
                paint::badges(p, nameRow.right(), nameRow, r.who);
                QString hint = paint::rolesHint(r.who);
                if (hint.isEmpty())
                    hint = QStringLiteral("Сообщение");
                p.setFont(theme->font(13, 400));
                p.setPen(theme->secondaryText);
                p.drawText(QRectF(x0 + 12, top + 30, 260, 18), Qt::AlignLeft | Qt::AlignVCenter, hint);
                p.setFont(theme->font(12, 400));
                p.setPen(theme->muted);
                p.drawText(QRectF(x0 + width - 112, top + 6, 100, 22), Qt::AlignRight | Qt::AlignVCenter,
                    paint::shortTime(r.time, now));
                paint::badge(
                    p, QPointF(x0 + width - 12, top + 39), r.unread, r.muted ? theme->badgeMuted : theme->badge);
                p.setPen(theme->border);
                p.drawLine(QPointF(x0 + 12, top + rowH - 0.5), QPointF(x0 + width - 12, top + rowH - 0.5));
            }
            // The same badges and pills three times as large, to judge the details.
            p.save();
            p.translate(x0 + 6, listH);
            p.scale(zoom, zoom);
            const QRectF strip(0, 0, 0, 30);
            const double x = paint::badges(
                p, 0, strip, person(QStringLiteral("![e](st-star)"), true, QStringLiteral("admin"), true));
            paint::badges(p, x, strip, person(QStringLiteral("🔥"), false, QStringLiteral("moderator"), false));
            double right = (width - 18.0) / zoom;
            for (int n : {1000, 999, 99, 1})
                right -= paint::badge(p, QPointF(right, 45), n, theme->badge) + 6;
            p.restore();
        }
        p.end();
        const QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/badges.png");
        QVERIFY(image.save(file));
        qInfo("gallery: %s", qPrintable(file));
    }
};

QTEST_MAIN(BadgesTest)
#include "test_badges.moc"
