// Cost of the message editor's emoji handling: a large paste converted in
// one edit, loading a long draft, and one keystroke in that draft: a real
// key press into the shown editor until its paint is done. Prints
// milliseconds and how many image resources the document holds (one per
// distinct emoji). The whole composer (suggestions, draft, typing notice)
// is measured by bench_composer_pane.
#include "DraftText.h"
#include "chat/InputBox.h"
#include "look/Emoji.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QMimeData>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

struct Census {
    int characters = 0;
    int resources = 0;
};

// Image characters of the document and the distinct resources they paint.
Census census(InputBox &box)
{
    Census c;
    QSet<QString> names;
    for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                c.characters += it.fragment().length();
                names.insert(it.fragment().charFormat().toImageFormat().name());
            }
    for (const QString &n : std::as_const(names))
        if (box.document()->resource(QTextDocument::ImageResource, QUrl(n)).isValid())
            ++c.resources;
    return c;
}

// The median of five runs of fn in milliseconds; prepare runs before each.
double median(const std::function<void()> &prepare, const std::function<void()> &fn)
{
    QList<double> ms;
    for (int i = 0; i < 5; ++i) {
        prepare();
        QElapsedTimer t;
        t.start();
        fn();
        ms.append(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms.at(2);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (const char *face : {"Regular", "Bold"})
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/PT_Sans-Web-%1.ttf").arg(QLatin1String(face)));
    QFont font;
    font.setFamilies({QStringLiteral("PT Sans"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(15);
    emoji::image(QStringLiteral("😀")); // the pack's index is built once per process, not per edit

    InputBox box;
    box.setFont(font);
    box.resize(480, 200);
    box.show();
    if (!QTest::qWaitForWindowExposed(&box)) {
        std::printf("the editor was not shown\n");
        return 1;
    }
    box.activateWindow();
    box.setFocus();

    const QString pasted = draftText(20000, 500);
    const double paste = median([&] { box.clear(); },
        [&] {
        auto *mime = new QMimeData;
        mime->setText(pasted);
        QApplication::clipboard()->setMimeData(mime);
        box.paste();
    });
    const Census afterPaste = census(box);
    std::printf("paste of %d characters with 500 emoji: %.1f ms; %d emoji images, %d image resources\n",
        int(pasted.size()), paste, afterPaste.characters, afterPaste.resources);

    const QString draft = draftText(10000, 1000);
    const double load = median([] {}, [&] { box.setMarkup(draft); });
    const Census afterLoad = census(box);
    std::printf("setMarkup of a %d-character draft with 1000 emoji: %.1f ms; %d emoji images, %d image resources\n",
        int(draft.size()), load, afterLoad.characters, afterLoad.resources);

    // A key press as the user makes it, then the events it leaves until the
    // editor has painted the change.
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } paints;
    box.viewport()->installEventFilter(&paints);
    const double key = median(
        [&] {
        box.moveCursor(QTextCursor::End);
        QCoreApplication::processEvents();
        },
        [&] {
        const int before = paints.count;
        QTest::keyClick(&box, Qt::Key_A);
        for (int turn = 0; paints.count == before && turn < 1000; ++turn)
            QCoreApplication::processEvents();
    });
    box.viewport()->removeEventFilter(&paints);
    std::printf("one letter typed into that draft, key press to painted: %.2f ms\n", key);

    const bool same = box.markup().startsWith(draft);
    std::printf("markup gives the draft back: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
