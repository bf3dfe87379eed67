// What the emoji picker costs: the time from `popup` to its first complete
// paint (cold and warm), the paint of each wheel step from the top to the
// bottom of the emoji tab for three catalogues, and each keystroke of a
// search from rebuilding the sections to the next paint, without packs and
// with 30 packs of 120 items on each tab.
//
//   bench_picker                         the wall-clock figures
//   bench_picker --callgrind KIND        only the wheel steps, for callgrind;
//                                        KIND: shipped, all (every emoji of
//                                        the pack) or one (one section)
//                                        (see callgrind_paint.sh beside this file)

#include "stickers/EmojiPanel.h"
#include "support/GuiFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "look/Emoji.h"

namespace {

using Section = EmojiPanel::Section;

double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// Every emoji of the built-in pack that has no skin tone, as one section
// per category of the shipped catalogue's size, in the pack's index order;
// then the toned ones, so that all of the pack is listed.
QList<Section> allOfThePack()
{
    QFile index(QStringLiteral(":/emoji/emoji.idx"));
    QList<Section> out;
    if (!index.open(QIODevice::ReadOnly))
        return out;
    Section s;
    s.title = QStringLiteral("Все");
    s.icon = QStringLiteral("😀");
    for (const QByteArray &line : index.readAll().split('\n')) {
        const QByteArray key = line.split(' ').value(0);
        if (key.isEmpty())
            continue;
        QString seq;
        for (const QByteArray &cp : key.split('-')) {
            const char32_t c = char32_t(cp.toUInt(nullptr, 16));
            seq += QString::fromUcs4(&c, 1);
        }
        EmojiPanel::Cell cell;
        cell.text = seq;
        s.cells.append(cell);
        if (s.cells.size() == 460) {
            out.append(s);
            s.cells.clear();
        }
    }
    if (!s.cells.isEmpty())
        out.append(s);
    return out;
}

QList<Section> catalogueOf(const char *kind, const QList<Section> &shipped)
{
    if (qstrcmp(kind, "all") == 0)
        return allOfThePack();
    if (qstrcmp(kind, "one") == 0)
        return shipped.mid(0, 1);
    return shipped;
}

int cellCount(const QList<Section> &sections)
{
    int n = 0;
    for (const Section &s : sections)
        n += int(s.cells.size());
    return n;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void wheel(EmojiPanel &panel)
{
    const QPointF at(150, 200);
    QWheelEvent e(at, panel.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&panel, &e);
}

// The measured wheel steps: each scrolls by one notch and paints. Kept out of
// line so callgrind can count it alone.
__attribute__((noinline)) void wheelSteps(EmojiPanel &panel, int steps)
{
    for (int i = 0; i < steps; ++i) {
        wheel(panel);
        panel.repaint();
    }
}

// Steps from the top to the bottom of the current tab.
int stepsToBottom(const EmojiPanel &panel)
{
    return int(std::ceil((panel.contentHeight - panel.viewportHeight()) / 80.0));
}

std::unique_ptr<EmojiPanel> pickerWith(const QList<Section> &catalog)
{
    auto panel = std::make_unique<EmojiPanel>(nullptr);
    panel->catalog = catalog;
    panel->popup(QPoint(100, 600), QString());
    panel->buildSections();
    settle();
    return panel;
}

// 30 packs of 120 items, tagged round the shipped catalogue.
QList<StickerPack> packs(bool isEmoji, const QList<Section> &shipped)
{
    QStringList tags;
    for (const Section &s : shipped)
        for (const EmojiPanel::Cell &c : s.cells)
            tags << c.text;
    QList<StickerPack> out;
    for (int p = 0; p < 30; ++p) {
        StickerPack pack;
        pack.id = QStringLiteral("p%1").arg(p);
        pack.name = QStringLiteral("Набор %1").arg(p);
        pack.isEmoji = isEmoji;
        for (int i = 0; i < 120; ++i) {
            const QString id = QStringLiteral("%1-%2").arg(pack.id).arg(i);
            pack.stickers.append({id, QStringLiteral("bench:/%1.png").arg(id), tags.at((p * 120 + i * 7) % tags.size())});
        }
        out.append(pack);
    }
    return out;
}

void keystrokes(EmojiPanel &panel, const char *what)
{
    const QString word = QStringLiteral("сердце");
    std::printf("  %s:", what);
    double worst = 0;
    for (int round = 0; round < 2; ++round) {
        panel.search->clear();
        settle();
        for (int i = 1; i <= word.size(); ++i) {
            QElapsedTimer t;
            t.start();
            panel.search->setText(word.left(i));
            const double built = msSince(t);
            panel.repaint();
            const double ms = msSince(t);
            if (qEnvironmentVariableIsSet("BENCH_SPLIT"))
                std::printf(" [build %.2f]", built);
            if (round == 1) {
                std::printf(" %s %.2f ms;", word.left(i).toUtf8().constData(), ms);
                worst = std::max(worst, ms);
            }
        }
    }
    std::printf("\n    slowest %.2f ms (goal < 16)\n", worst);
}

} // namespace

int main(int argc, char **argv)
{
    // Nothing leaves the machine: pack requests go to a closed loopback port.
    qputenv("TARV_API_BASE", "http://127.0.0.1:9");
    GuiFixture::prepare();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    GuiFixture::setUp();

    const QList<Section> shipped = [] {
        EmojiPanel probe(nullptr);
        return probe.catalog;
    }();

    if (argc >= 3 && qstrcmp(argv[1], "--callgrind") == 0) {
        auto panel = pickerWith(catalogueOf(argv[2], shipped));
        const int steps = stepsToBottom(*panel);
        // Warm what does not depend on the catalogue: fonts, icons, the bar.
        wheelSteps(*panel, 2);
        panel->scrollTo(0);
        panel->repaint();
        wheelSteps(*panel, steps);
        std::printf("%s: %d emoji, %d steps\n", argv[2], cellCount(panel->catalog), steps);
        return 0;
    }

    std::printf("popup to first complete paint\n");
    {
        auto panel = std::make_unique<EmojiPanel>(nullptr);
        for (const char *when : {"cold", "warm"}) {
            panel->hide();
            settle();
            QElapsedTimer t;
            t.start();
            panel->popup(QPoint(100, 600), QString());
            panel->repaint();
            std::printf("  %s: %.2f ms\n", when, msSince(t));
        }
    }

    std::printf("paint per wheel step, top to bottom\n");
    for (const char *kind : {"one", "shipped", "all"}) {
        auto panel = pickerWith(catalogueOf(kind, shipped));
        const int steps = stepsToBottom(*panel);
        QList<double> times;
        for (int i = 0; i < steps; ++i) {
            QElapsedTimer t;
            t.start();
            wheelSteps(*panel, 1);
            times << msSince(t);
        }
        std::sort(times.begin(), times.end());
        double sum = 0;
        for (double v : times)
            sum += v;
        std::printf("  %-7s %4d emoji %3d steps: mean %.3f ms, median %.3f ms, slowest %.3f ms\n", kind,
            cellCount(panel->catalog), steps, sum / std::max<qsizetype>(1, times.size()),
            times.value(times.size() / 2), times.isEmpty() ? 0.0 : times.last());
    }

    std::printf("keystrokes of \"сердце\", building to the next paint\n");
    {
        auto panel = pickerWith(shipped);
        keystrokes(*panel, "without packs");
        panel->emojiPacks = packs(true, shipped);
        panel->stickerPacks = packs(false, shipped);
        panel->packsLoaded = true;
        keystrokes(*panel, "30 packs of 120 items on each tab");
    }
    return 0;
}
