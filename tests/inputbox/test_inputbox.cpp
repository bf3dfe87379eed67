// The message editor on its own: message-content text in and out, emoji
// typed or pasted as text becoming images (with undo), the keys that send,
// paste and drop, the word before the cursor, the height rule, custom emoji
// whose picture or sticker arrives late from the test service, and
// screenshots in both themes.

#include "chat/InputBox.h"
#include "look/Emoji.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/Resolver.h"
#include "service/TestService.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QtTest>

#include <unistd.h>

namespace {

// In UTF-16 these take 8, 4 and 2 code units, yet each becomes a single image character in the
// document. Cursor positions below count images as one, while text sizes count code units.
const QString kFamily = QStringLiteral("👨‍👩‍👧");
const QString kThumb = QStringLiteral("👍🏽");
const QString kGrin = QStringLiteral("😀");
// The colour that inked() looks for, so it must stay far from both themes' colours and from those
// of the standard emoji near it in a grab.
const QColor kOrange(0xFF, 0xB3, 0x00);

// What the document shows, fragment by fragment: "[c:id]" a custom emoji,
// "[s:seq]" a standard one, "xN" after a fragment of N equal images, text as
// it stands; "|" between fragments, "¶" between paragraphs.
QString shape(const InputBox &box)
{
    QStringList blocks;
    // Qt joins neighbouring characters of equal format into one fragment. Each part is therefore a
    // stretch of text or a run of one and the same emoji, and the separators show exactly where
    // formats change.
    for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next()) {
        QStringList parts;
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.charFormat().isImageFormat()) {
                parts.append(f.text());
                continue;
            }
            const QString name = f.charFormat().toImageFormat().name();
            // Two kinds of image name are told apart by prefix. After "emoji:" comes the sticker
            // id as it is; after the seven characters of "uemoji:" comes the sequence's UTF-8 in
            // hex, decoded here so that expectations can be written with the emoji itself. Any
            // image that is not "emoji:" is read as the second kind.
            QString part = name.startsWith(QLatin1String("emoji:"))
                ? QStringLiteral("[c:") + name.mid(6) + u']'
                : QStringLiteral("[s:") + QString::fromUtf8(QByteArray::fromHex(name.mid(7).toLatin1())) + u']';
            // An image is one character long, so the fragment's length is the number of equal
            // images side by side: three tokens for sticker 42 in a row give "[c:42]x3".
            if (f.length() > 1)
                part += u'x' + QString::number(f.length());
            parts.append(part);
        }
        blocks.append(parts.join(u'|'));
    }
    return blocks.join(QStringLiteral("¶"));
}

// The image formats of the document, in order.
QList<QTextImageFormat> images(const InputBox &box)
{
    // A run of equal images is one fragment, so its format is appended once per character. The
    // size of the list is then the number of emoji, not of runs: "[s:😀]x2" gives two entries.
    QList<QTextImageFormat> out;
    for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                for (int i = 0; i < it.fragment().length(); ++i)
                    out.append(it.fragment().charFormat().toImageFormat());
    return out;
}

// Text as an input method delivers it: one key event carrying the text.
void type(QWidget *w, const QString &text)
{
    // The text goes in whole, so an emoji of several code units is not split into halves as it
    // would be with one event per QChar. An empty text is a key press that types nothing.
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, text, Qt::NoModifier);
}

// Writes through a QSettings of its own, as another part of the program would. An editor that
// already exists has to notice the new value by itself, which keysFollowTheSetting relies on.
void setEnterSends(bool on)
{
    QSettings s;
    s.setValue(QStringLiteral("enterSends"), on);
    s.sync();
}

// The picture of the test's custom emoji: a plain orange square, easy to
// find in a grab.
QByteArray squarePng()
{
    // The fill is opaque and reaches every edge, so the box inked() finds in a grab is the full
    // painted extent of the picture and can be compared with the side the editor gave it.
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(kOrange);
    return encoded(image);
}

// The bounding box of the pixels close to the colour, empty when none.
QRect inked(const QImage &image, const QColor &colour)
{
    // A null rectangle united with a pixel is that pixel, so no special first case is needed, and
    // with no match the result stays empty. Coordinates are image pixels; comparing them with a
    // widget's sizes presumes a device pixel ratio of 1.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The tolerance absorbs smoothing from scaling. For the orange (255, 179, 0) it
            // accepts red from 232, green from 156 to 202 and blue up to 23.
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 24 && qAbs(c.green() - colour.green()) < 24
                && qAbs(c.blue() - colour.blue()) < 24)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// Asks the system's "file" tool, which judges by content, so a wrong suffix cannot pass. If the
// tool is absent or takes over ten seconds the result is empty, and the caller's comparison fails
// rather than being skipped.
QString mimeType(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("file"), {QStringLiteral("--mime-type"), QStringLiteral("-b"), path});
    if (!p.waitForFinished(10000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The composer's look around an editor: the rounded plate of the pane.
QString composerSheet()
{
    // Colours are read from the theme at the time of the call and frozen into the sheet, so the
    // mode has to be set first. The placeholders are numbered, not positional: %3 is the text
    // colour although it stands before %2 in the sheet.
    const Theme *t = Theme::get();
    return QStringLiteral("QWidget#pane { background: %1; }"
                          "InputBox { background: transparent; color: %3; border: none; padding: 6px 4px; "
                          "font-size: 15px; }"
                          "QFrame#plate { background: %2; border-radius: 24px; border: 1px solid %4; }")
        .arg(t->background.name(), t->panel.name(), t->text.name(), t->border.name());
}

} // namespace

// Qt Test runs the slots in the order they are declared, with initTestCase once at the start and
// init before every function and data row. Tests make their own editors but share the service, the
// settings, the clipboard and the Images and Theme singletons, so a picture loaded by one test is
// likely to be there for the next.
class InputBoxTest : public QObject {
    Q_OBJECT

private:
    // One service for the whole run: its files and stickers are put in once and stay, and a
    // request held by a test has to be released by that test.
    TestService service;

private slots:
    // Sets up the service and then checks the assumptions the expectations rest on. A failure here
    // makes Qt Test skip the other tests, so a changed emoji set shows up as one clear message
    // rather than as many odd mismatches.
    void initTestCase()
    {
        QVERIFY(ServiceLogin::startSignedIn(service, QStringLiteral("me")));
        // The same picture under three addresses. late.png is requested only by lateCustomEmoji
        // and resolved.png only through sticker 77, so neither is loaded before the test that
        // watches it arrive. Using either elsewhere would spoil that test.
        service.putFile(QStringLiteral("/media/square.png"), squarePng(), "image/png");
        service.putFile(QStringLiteral("/media/late.png"), squarePng(), "image/png");
        service.putFile(QStringLiteral("/media/resolved.png"), squarePng(), "image/png");
        const auto sticker = [](const char *url) {
            return QJsonObject{{QStringLiteral("imageUrl"), QString::fromLatin1(url)}};
        };
        // Ids 5, 9 and 123456789 also occur in the tests but have no sticker here. Their tokens
        // must still survive in the text, whether or not a picture can ever be found.
        service.seed(QJsonObject{{QStringLiteral("stickers"),
            QJsonObject{{QStringLiteral("7"), sticker("/media/square.png")},
                {QStringLiteral("42"), sticker("/media/square.png")},
                {QStringLiteral("77"), sticker("/media/resolved.png")}}}});
        // Both directions matter: these must have an image, while those of lacking() must have
        // none, or the tests that expect them to stay text would check nothing.
        for (const QString &seq : {kFamily, kThumb, kGrin, QStringLiteral("🇷🇺"), QStringLiteral("1️⃣")})
            QVERIFY2(emoji::known(seq), qPrintable(seq));
        for (const QString &seq : lacking())
            QVERIFY2(!emoji::known(seq), qPrintable(seq));
    }

    // Rows of keys_data and keysFollowTheSetting change the setting, which outlives the editor.
    // Resetting it here keeps tests independent of order; height(), for one, needs Shift+Return to
    // mean a line break while Return sends.
    void init() { setEnterSends(true); }

    // ------------------------------------------------------------ markup

    void roundTrip()
    {
        // Pieces are chosen to meet badly. "![e](7" followed by ")" makes a complete token across
        // two pieces, private-use characters would collide with any internal marks made of them,
        // and U+2028 must stay distinct from "\n", since one breaks a line and the other a
        // paragraph.
        const QStringList alphabet = QStringList{
            QStringLiteral("a"), QStringLiteral("Z"), QStringLiteral("q"), QStringLiteral("ж"),
            QStringLiteral("Я"), QStringLiteral("ё"), QStringLiteral(" "), QStringLiteral("\n"),
            QString(QChar(0x2028)), QString(QChar(0xE000)), QString(QChar(0xF8FF)), kGrin, kThumb,
            kFamily, QStringLiteral("🇷🇺"), QStringLiteral("🇺🇦"), QStringLiteral("1️⃣"),
            QStringLiteral("#️⃣"), QStringLiteral("❤️"), QStringLiteral("©"), QStringLiteral("![e](7)"),
            QStringLiteral("![e](123456789)"), QStringLiteral("![e]()"), QStringLiteral("![e](42)![e](42)"),
            QStringLiteral("![e](7"), QStringLiteral("!["), QStringLiteral(")"),
        } + lacking();
        InputBox box;
        // An unset, zero or non-numeric variable reads as 0, which stands for "pick a seed".
        // Failures print the seed, so setting the variable to that number replays the same rounds.
        quint32 seed = quint32(qEnvironmentVariableIntValue("TARV_SEED"));
        if (seed == 0)
            seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        for (int round = 0; round < 400; ++round) {
            QString text;
            // The upper bound is exclusive, so a text has 0 to 23 pieces and the empty text is
            // among those tried.
            const int items = random.bounded(0, 24);
            for (int i = 0; i < items; ++i)
                text += alphabet.at(random.bounded(int(alphabet.size())));
            // The editor is the same in all rounds, so setMarkup also has to remove everything the
            // previous round left, formats included.
            box.setMarkup(text);
            const QString back = box.markup();
            if (back != text) {
                // Joiners, variation selectors and private-use characters are invisible or look
                // alike in a log, so a mismatch is also printed as hex code points.
                const auto codes = [](const QString &s) {
                    QStringList out;
                    for (const char32_t cp : s.toUcs4())
                        out.append(QString::number(cp, 16));
                    return out.join(u' ');
                };
                QFAIL(qPrintable(QStringLiteral("seed %1 round %2\n text: %3\n back: %4\n codes: %5\n back:  %6")
                                     .arg(seed)
                                     .arg(round)
                                     .arg(text, back, codes(text), codes(back))));
            }
        }
    }

    // Edits anywhere in a draft of several paragraphs (typing, deleting,
    // paragraph breaks, emoji typed as text or picked, undo and redo): the
    // text the editor gives back is what the document holds, as read afresh,
    // and emoji typed as text become images wherever they were typed.
    void markupFollowsEdits()
    {
        // Some pieces are halves: "1" with U+FE0F U+20E3 makes a keycap, and "❤" with U+FE0F the
        // red heart. Landing next to each other in separate edits, they must be recognised
        // together, which conversion of just the newly typed text would miss.
        const QStringList pieces{QStringLiteral("a"), QStringLiteral("слово "), QStringLiteral("\n"),
            QStringLiteral(" "), kGrin, kThumb, kFamily, QStringLiteral("1"), QStringLiteral("\uFE0F\u20E3"),
            QStringLiteral("❤"), QStringLiteral("\uFE0F")};
        InputBox box;
        box.setMarkup(
            QStringLiteral("первая строка ") + kGrin + QStringLiteral("\nвторая ![e](7) строка\nтретья ") + kThumb);
        quint32 seed = quint32(qEnvironmentVariableIntValue("TARV_SEED"));
        if (seed == 0)
            seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        for (int round = 0; round < 300; ++round) {
            const QString where = QStringLiteral("seed %1 round %2").arg(seed).arg(round);
            QTextCursor c(box.document());
            // characterCount includes the final paragraph separator, so the last place a cursor
            // can stand is one less. A document that looks empty has a count of 1 and a length of
            // 0.
            const int length = box.document()->characterCount() - 1;
            // Never inside a surrogate pair: a lone half is no text at all.
            const auto whole
                = [&box](int at) { return at > 0 && box.document()->characterAt(at).isLowSurrogate() ? at - 1 : at; };
            c.setPosition(whole(random.bounded(length + 1)));
            // Steps 0 to 4 type, 5 and 6 delete, 7 picks an emoji, 8 undoes and 9 redoes. With an
            // empty document there is nothing to delete, so 5 and 6 fall through to the last
            // branch and redo instead.
            const int step = random.bounded(10);
            bool edited = true;
            if (step < 5) {
                box.setTextCursor(c);
                // The piece goes in at the cursor just set, which may be between two paragraphs,
                // beside an image or inside a word, so that conversion is tried everywhere and not
                // just at the end.
                const QString piece = pieces.at(random.bounded(int(pieces.size())));
                // A key that carries "\n" as its text types nothing: a
                // paragraph break goes in as the editor puts one in.
                if (piece == u'\n')
                    box.textCursor().insertText(piece);
                else
                    type(&box, piece);
            } else if (step < 7 && length > 0) {
                // The selection reaches 2 to 7 characters on, cut off at the end of the document,
                // so it often spans images and paragraph breaks. Starting at the very end it is
                // empty and the deletion does nothing. The far end is also kept off the middle of
                // a surrogate pair.
                c.setPosition(whole(std::min(length, c.position() + 2 + random.bounded(6))), QTextCursor::KeepAnchor);
                box.setTextCursor(c);
                type(&box, QString()); // nothing typed: nothing changes
                box.textCursor().removeSelectedText();
            } else if (step == 7) {
                box.setTextCursor(c);
                box.insertStdEmoji(random.bounded(2) ? kThumb : kGrin);
            } else {
                edited = false;
                if (step == 8)
                    box.undo();
                else
                    box.redo();
            }
            InputBox fresh;
            // The copy has seen none of the edits, so anything the first editor remembers between
            // them and lets go stale shows up as a difference. setDocument does not take
            // ownership; making the new editor the clone's parent frees it at the end of the
            // round.
            fresh.setDocument(box.document()->clone(&fresh));
            QVERIFY2(box.markup() == fresh.markup(), qPrintable(where));
            // Right after an undo, text may stand as it was typed before its
            // conversion; after any edit no text of the document holds an
            // emoji that has an image.
            if (!edited)
                continue;
            for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next()) {
                for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
                    if (it.fragment().charFormat().isImageFormat())
                        continue;
                    // Images end a text fragment, so the search sees just what is still text. An
                    // emoji split between two fragments would not be noticed here.
                    QString text = it.fragment().text();
                    QVERIFY2(emoji::substitute(text).isEmpty(), qPrintable(where + u' ' + shape(box)));
                }
            }
        }
    }

    // Each content goes in either as one key event or through setMarkup, and must come back from
    // markup() unchanged in both cases, whatever images it turned into. "expected" is written in
    // the notation of shape().
    void shown_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text, custom, text, emoji")
            << QStringLiteral("a![e](7)b") + kGrin << false << QStringLiteral("a|[c:7]|b|[s:") + kGrin + u']';
        QTest::newRow("three custom in a row")
            << QStringLiteral("![e](42)![e](42)![e](42)") << false << QStringLiteral("[c:42]x3");
        // Without the closing bracket there is no token and the characters stay text. With it,
        // even an empty id makes an image, as the next row shows.
        QTest::newRow("unclosed token") << QStringLiteral("![e](7") << false << QStringLiteral("![e](7");
        QTest::newRow("empty id") << QStringLiteral("![e]()") << false << QStringLiteral("[c:]");
        QTest::newRow("family and skin tone typed")
            << kFamily + kThumb << true << QStringLiteral("[s:%1]|[s:%2]").arg(kFamily, kThumb);
        QTest::newRow("emoji the set lacks") << lacking().join(QString()) << false << lacking().join(QString());
        // Private-use characters are ordinary text to the user. They must neither vanish nor be
        // taken for an image, even at both ends of a custom emoji as in the row after this one.
        QTest::newRow("private-use characters typed")
            << QStringLiteral("\uE000a\uF8FF") << true << QStringLiteral("\uE000a\uF8FF");
        QTest::newRow("private use around custom")
            << QStringLiteral("\uE000![e](5)\uF8FF") << false << QStringLiteral("\uE000|[c:5]|\uF8FF");
        QTest::newRow("two paragraphs") << QStringLiteral("Hi ![e](42)") + kGrin + QStringLiteral("\nok") << false
                                        << QStringLiteral("Hi |[c:42]|[s:") + kGrin + QStringLiteral("]¶ok");
        // U+2028 breaks the line inside a paragraph, so shape() shows one block without "¶",
        // unlike the "\n" of the row above.
        QTest::newRow("line separator kept") << QStringLiteral("a\u2028b") << false << QStringLiteral("a\u2028b");
    }

    void shown()
    {
        QFETCH(QString, content);
        QFETCH(bool, typed);
        QFETCH(QString, expected);
        InputBox box;
        if (typed)
            type(&box, content);
        else
            box.setMarkup(content);
        QCOMPARE(shape(box), expected);
        QCOMPARE(box.markup(), content);
        // The two kinds are sized differently: a custom emoji by the font's line height plus 2, a
        // standard one by emoji::side rounded to whole pixels. A font height of 18 gives custom
        // images a side of 20. Widths and heights are stored as doubles but must be these whole
        // numbers.
        const int customSide = QFontMetrics(box.font()).height() + 2;
        const int stdSide = qRound(emoji::side(box.font()));
        for (const QTextImageFormat &f : images(box)) {
            const int side = f.name().startsWith(QLatin1String("emoji:")) ? customSide : stdSide;
            QCOMPARE(f.width(), double(side));
            QCOMPARE(f.height(), double(side));
            QCOMPARE(f.verticalAlignment(), QTextCharFormat::AlignMiddle);
            // The image's name doubles as the URL of its resource. A picture must be registered
            // even for ids without a sticker, such as 5 or the empty one, since the document has
            // nothing to draw for a null image.
            QVERIFY(!box.document()->resource(QTextDocument::ImageResource, QUrl(f.name())).value<QImage>().isNull());
        }
    }

    // Blank means nothing but spaces, tabs and breaks of either kind. An image is content even
    // when no letter stands beside it, and markup() still returns the blanks untrimmed.
    void emptyAndBlank_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("blank");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("blanks and breaks") << QStringLiteral("  \n\t\u2028 ") << true;
        QTest::newRow("one standard emoji") << kGrin << false;
        QTest::newRow("one custom emoji") << QStringLiteral("![e](7)") << false;
        QTest::newRow("emoji between blanks") << QStringLiteral(" ") + kThumb + QStringLiteral("\n") << false;
        QTest::newRow("a letter") << QStringLiteral("a") << false;
    }

    void emptyAndBlank()
    {
        QFETCH(QString, content);
        QFETCH(bool, blank);
        InputBox box;
        box.setMarkup(content);
        QCOMPARE(box.isBlank(), blank);
        QCOMPARE(box.markup(), content);
    }

    // One image per distinct emoji, not per occurrence; a later insertion of
    // the same emoji paints the same picture.
    void sharedResources()
    {
        InputBox box;
        // Five images under two names. The third 😀 is apart from the first two and so has a
        // fragment of its own, but must reuse their resource.
        box.setMarkup(kGrin + kGrin + QStringLiteral(" x ") + kGrin + QStringLiteral("![e](7)![e](7)"));
        QCOMPARE(shape(box), QStringLiteral("[s:%1]x2| x |[s:%1]|[c:7]x2").arg(kGrin));
        QSet<QString> names;
        for (const QTextImageFormat &f : images(box))
            names.insert(f.name());
        QCOMPARE(names.size(), 2);
        box.insertStdEmoji(kGrin);
        // The last image is the new one just because setMarkup leaves the cursor at the end;
        // inserted anywhere earlier, the last would still be "emoji:7" and the comparison would
        // fail.
        QCOMPARE(images(box).last().name(), images(box).first().name());
    }

    void insertions()
    {
        // Focus is read through the window's focusWidget(), which names the focus child even when
        // the window is not active, so the test does not depend on a window manager. The layout
        // gives both children to the window, which deletes them.
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        QLineEdit &other = *new QLineEdit;
        InputBox &box = *new InputBox;
        row->addWidget(&other);
        row->addWidget(&box);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        other.setFocus();
        QCOMPARE(window.focusWidget(), &other);
        // Loading a draft leaves the focus where it is.
        box.setMarkup(QStringLiteral("ab![e](7)"));
        QCOMPARE(window.focusWidget(), &other);
        QTextCursor c = box.textCursor();
        // The cursor stands between "a" and "b", so each insertion must go there and leave the
        // cursor behind itself for the next: 👍🏽, then sticker 9, then the text, all before "b".
        c.setPosition(1);
        box.setTextCursor(c);
        box.insertStdEmoji(kThumb);
        QCOMPARE(window.focusWidget(), &box);
        QCOMPARE(box.markup(), QStringLiteral("a") + kThumb + QStringLiteral("b![e](7)"));
        other.setFocus();
        QCOMPARE(window.focusWidget(), &other);
        box.insertEmoji(QStringLiteral("9"), QStringLiteral("/media/square.png"));
        QCOMPARE(window.focusWidget(), &box);
        // The set has no image for it: it goes in as text.
        box.insertStdEmoji(lacking().first());
        QCOMPARE(box.markup(),
            QStringLiteral("a") + kThumb + QStringLiteral("![e](9)") + lacking().first() + QStringLiteral("b![e](7)"));
        // Three single characters come first: "a" and two images. The emoji without an image is
        // text of five code units, so the cursor ends at 8.
        QCOMPARE(box.textCursor().position(), 3 + int(lacking().first().size()));
    }

    // ------------------------------------------------------------ undo

    void undoTyped()
    {
        // The typed characters and their conversion must be one undo step. One undo goes straight
        // back to "ab" without stopping at 😀 as text, and one redo brings the image back and
        // leaves nothing more to redo, so redoing must not record a conversion of its own.
        InputBox box;
        QTest::keyClicks(&box, QStringLiteral("ab"));
        type(&box, kGrin);
        QCOMPARE(shape(box), QStringLiteral("ab|[s:%1]").arg(kGrin));
        QCOMPARE(box.textCursor().position(), 3);
        box.undo();
        QCOMPARE(box.markup(), QStringLiteral("ab"));
        QVERIFY(box.document()->isRedoAvailable());
        box.redo();
        QCOMPARE(shape(box), QStringLiteral("ab|[s:%1]").arg(kGrin));
        QVERIFY(!box.document()->isRedoAvailable());

        // The keycap sign typed after a digit completes an emoji with it.
        QTest::keyClicks(&box, QStringLiteral(" 1"));
        // The conversion swallows the digit typed earlier, so its undo has to put "1" back as text
        // as well as remove the sign. Losing the digit would leave "ab😀 " instead.
        type(&box, QStringLiteral("\uFE0F\u20E3"));
        QCOMPARE(shape(box), QStringLiteral("ab|[s:%1]| |[s:1\uFE0F\u20E3]").arg(kGrin));
        box.undo();
        QCOMPARE(box.markup(), QStringLiteral("ab") + kGrin + QStringLiteral(" 1"));
        box.redo();
        QCOMPARE(box.markup(), QStringLiteral("ab") + kGrin + QStringLiteral(" 1\uFE0F\u20E3"));
        QCOMPARE(images(box).size(), 2);

        // Russian typing stays one undo step per run, as in any editor.
        box.clear();
        // Each letter is its own key event and Qt merges them into one undo step. Looking for
        // emoji after every key must not touch the document when there are none, or the merging
        // would stop and undo would take one letter at a time.
        for (const QChar ch : QStringLiteral("привет"))
            type(&box, ch);
        QCOMPARE(box.markup(), QStringLiteral("привет"));
        box.undo();
        QCOMPARE(box.markup(), QString());
    }

    void undoPasted()
    {
        InputBox box;
        box.setMarkup(QStringLiteral("x"));
        box.moveCursor(QTextCursor::End);
        // The clipboard takes ownership of the data, which is why it is allocated and not deleted
        // here or in the other paste tests.
        auto *mime = new QMimeData;
        mime->setText(QStringLiteral(" a") + kGrin + QStringLiteral("b\n") + kFamily);
        QApplication::clipboard()->setMimeData(mime);
        box.paste();
        QCOMPARE(shape(box), QStringLiteral("x a|[s:%1]|b¶[s:%2]").arg(kGrin, kFamily));
        // The content is "x a", an image, "b", a paragraph break and an image, so the cursor must
        // be at 7, after the last image. Conversion shortens the text (the family from 8 code
        // units to 1), and a position worked out before it would be wrong.
        QCOMPARE(box.textCursor().position(), box.document()->characterCount() - 1);
        box.undo();
        QCOMPARE(box.markup(), QStringLiteral("x"));
        box.redo();
        QCOMPARE(shape(box), QStringLiteral("x a|[s:%1]|b¶[s:%2]").arg(kGrin, kFamily));
        // One line of text: still converted in the step of its paste.
        box.moveCursor(QTextCursor::End);
        auto *line = new QMimeData;
        line->setText(QStringLiteral(" ") + kThumb + QStringLiteral("!"));
        QApplication::clipboard()->setMimeData(line);
        box.paste();
        QCOMPARE(box.markup(), QStringLiteral("x a") + kGrin + QStringLiteral("b\n") + kFamily + u' ' + kThumb + u'!');
        QCOMPARE(images(box).size(), 3);
        // One undo takes away the second paste alone, and the images of the first stay as they
        // are.
        box.undo();
        QCOMPARE(box.markup(), QStringLiteral("x a") + kGrin + QStringLiteral("b\n") + kFamily);
        box.redo();
        QCOMPARE(images(box).size(), 3);
        // Loaded text is the start of editing, not a step to undo.
        box.setMarkup(QStringLiteral("draft ") + kGrin);
        QVERIFY(!box.document()->isUndoAvailable());
    }

    // Text copied out of the editor carries its emoji as characters, and
    // pasted back they are images again.
    void copyGivesEmoji()
    {
        // Images are single placeholder characters inside the document, so a plain copy of its
        // text would lose which emoji they were; the editor has to write them out itself.
        InputBox box;
        box.setMarkup(QStringLiteral("a") + kGrin + kGrin + QStringLiteral(" b\n") + kFamily + u'c');
        QCOMPARE(images(box).size(), 3);
        box.selectAll();
        box.copy();
        QCOMPARE(QApplication::clipboard()->text(),
            QStringLiteral("a") + kGrin + kGrin + QStringLiteral(" b\n") + kFamily + u'c');
        InputBox other;
        other.paste();
        QCOMPARE(shape(other), shape(box));

        // Part of a run of two emoji, across a paragraph end.
        QTextCursor part(box.document());
        // The positions are a 0, 😀 1 and 2, blank 3, b 4, break 5, family 6 and c 7. Selecting 2
        // to 7 starts between two equal images that share one fragment, so one 😀 must be copied
        // and not the whole run.
        part.setPosition(2);
        part.setPosition(7, QTextCursor::KeepAnchor);
        box.setTextCursor(part);
        box.copy();
        QCOMPARE(QApplication::clipboard()->text(), kGrin + QStringLiteral(" b\n") + kFamily);
        // A custom emoji goes as its token.
        box.setMarkup(QStringLiteral("x![e](7)y"));
        box.selectAll();
        box.copy();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("x![e](7)y"));
    }

    // ------------------------------------------------------------ keys

    void keys_data()
    {
        // Each row types "a", presses the key, then types "b". A key that sends adds nothing and
        // leaves the text in place, hence "ab"; otherwise the break shows between the letters.
        // Shift+Return gives U+2028 when Return sends but a new paragraph when it does not, and
        // Ctrl+Return sends in both modes.
        QTest::addColumn<bool>("enterSends");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("sends");
        QTest::addColumn<QString>("markup");
        const QString kept = QStringLiteral("ab");
        QTest::newRow("sends: Return") << true << int(Qt::Key_Return) << 0 << true << kept;
        QTest::newRow("sends: Enter") << true << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << kept;
        QTest::newRow("sends: Ctrl+Return") << true << int(Qt::Key_Return) << int(Qt::ControlModifier) << true << kept;
        QTest::newRow("sends: Alt+Return") << true << int(Qt::Key_Return) << int(Qt::AltModifier) << true << kept;
        QTest::newRow("sends: Shift+Return")
            << true << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << QStringLiteral("a\u2028b");
        QTest::newRow("keeps: Return") << false << int(Qt::Key_Return) << 0 << false << QStringLiteral("a\nb");
        QTest::newRow("keeps: Enter") << false << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false
                                      << QStringLiteral("a\nb");
        QTest::newRow("keeps: Shift+Return")
            << false << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << QStringLiteral("a\nb");
        QTest::newRow("keeps: Ctrl+Return") << false << int(Qt::Key_Return) << int(Qt::ControlModifier) << true << kept;
    }

    void keys()
    {
        QFETCH(bool, enterSends);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, sends);
        QFETCH(QString, markup);
        setEnterSends(enterSends);
        InputBox box;
        QSignalSpy submit(&box, &InputBox::submit);
        QTest::keyClicks(&box, QStringLiteral("a"));
        QTest::keyClick(&box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::keyClicks(&box, QStringLiteral("b"));
        // Clearing the editor after sending is not its own business: the signal is all it gives,
        // and the text is still there for whoever handles it.
        QCOMPARE(submit.size(), sends ? 1 : 0);
        QCOMPARE(box.markup(), markup);
    }

    // One editor lives through two changes of the setting, so the value has to be looked up when
    // the key is pressed and not kept from construction. The first Return also shows that submit
    // is emitted for an empty editor; refusing blank messages is up to the receiver.
    void keysFollowTheSetting()
    {
        InputBox box;
        QSignalSpy submit(&box, &InputBox::submit);
        QSignalSpy cancel(&box, &InputBox::cancel);
        QTest::keyClick(&box, Qt::Key_Return);
        QCOMPARE(submit.size(), 1);
        setEnterSends(false);
        QTest::keyClick(&box, Qt::Key_Return);
        QCOMPARE(submit.size(), 1);
        QCOMPARE(box.markup(), QStringLiteral("\n"));
        setEnterSends(true);
        QTest::keyClick(&box, Qt::Key_Return);
        QCOMPARE(submit.size(), 2);
        QTest::keyClick(&box, Qt::Key_Escape);
        QCOMPARE(cancel.size(), 1);
        // Escape reports the wish to cancel and leaves the draft alone; the one break still comes
        // from the Return pressed while the setting was off.
        QCOMPARE(box.markup(), QStringLiteral("\n"));
    }

    // ------------------------------------------------------------ paste and drop

    void pasteImage()
    {
        // An image on the clipboard wins over text offered with it. It is written to a file and
        // its path emitted, and nothing is inserted into the draft.
        InputBox box;
        box.setMarkup(QStringLiteral("keep ") + kGrin);
        QSignalSpy files(&box, &InputBox::pasteFiles);
        auto *mime = new QMimeData;
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::red);
        mime->setImageData(picture);
        mime->setText(QStringLiteral("not this"));
        QApplication::clipboard()->setMimeData(mime);
        box.paste();
        QCOMPARE(files.size(), 1);
        const QStringList paths = files.at(0).at(0).toStringList();
        QCOMPARE(paths.size(), 1);
        // Both content and size are checked: a real PNG whatever its name says, and 40 by 30 as
        // copied, not scaled.
        QCOMPARE(mimeType(paths.at(0)), QStringLiteral("image/png"));
        QCOMPARE(QImage(paths.at(0)).size(), picture.size());
        QCOMPARE(box.markup(), QStringLiteral("keep ") + kGrin);
        // Not a guessable name in the shared folder: a random name in a
        // folder only the user may enter.
        const QFileInfo file(paths.at(0));
        QVERIFY(file.fileName().endsWith(QLatin1String(".png")));
        QVERIFY(!file.fileName().startsWith(QLatin1String("tarv-paste-")));
        QVERIFY(file.absolutePath() != QFileInfo(QDir::tempPath()).absoluteFilePath());
        const QFileDevice::Permissions folder = QFileInfo(file.absolutePath()).permissions();
        // Together the two masks ask for mode 0700: the owner has all three rights, group and
        // others have none. With the owner check below, this makes the test one for Unix systems.
        const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(folder & owner, owner);
        QCOMPARE(folder & others, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(file.absolutePath()).ownerId(), uint(getuid()));
        // A second paste gets a file of its own.
        QApplication::clipboard()->setMimeData([&] {
            auto *again = new QMimeData;
            again->setImageData(picture);
            return again;
        }());
        box.paste();
        QCOMPARE(files.size(), 2);
        QVERIFY(files.at(1).at(0).toStringList().at(0) != paths.at(0));
        // The first file must outlive the second paste, because its path has already been handed
        // out and may still be in use, for instance by an upload.
        QVERIFY(QFile::exists(paths.at(0)));
    }

    // "x" is in the editor beforehand, so the expected markup shows both what was inserted and
    // that it went after the existing text. Rows with files expect just "x": the text that comes
    // with them, often their paths, must not go in as well.
    void pasteAndDrop_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("markup");
        // The blank and the Cyrillic letters are percent-encoded inside a URL, so the emitted path
        // matches only if it is decoded properly. Neither file is created here; the paths are
        // passed on unread.
        const QString a = QStringLiteral("/tmp/дом/a b.pdf");
        const QString b = QStringLiteral("/tmp/z.png");
        QTest::newRow("local files in order")
            << QList<QUrl>{QUrl::fromLocalFile(a), QUrl(QStringLiteral("https://x.test/y")), QUrl::fromLocalFile(b)}
            << a + u'\n' + b << QString() << QStringList{a, b} << QStringLiteral("x");
        QTest::newRow("a web link is text")
            << QList<QUrl>{QUrl(QStringLiteral("https://tarvelo.ru/u/42"))} << QStringLiteral("https://tarvelo.ru/u/42")
            << QString() << QStringList() << QStringLiteral("xhttps://tarvelo.ru/u/42");
        QTest::newRow("HTML as its plain text")
            << QList<QUrl>() << QStringLiteral("жирный ссылка") + kGrin
            << QStringLiteral("<b>жирный</b> <a href=\"https://a.test\">ссылка</a><img src=\"file:///etc/hostname\">")
            << QStringList() << QStringLiteral("xжирный ссылка") + kGrin;
        QTest::newRow("plain text with lines")
            << QList<QUrl>() << QStringLiteral("one\ntwo") << QString() << QStringList() << QStringLiteral("xone\ntwo");
    }

    void pasteAndDrop()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        QFETCH(QString, html);
        QFETCH(QStringList, files);
        QFETCH(QString, markup);
        // Builds new data on every call, since the two routes differ in ownership: the clipboard
        // keeps what it is given, while dropped data still belongs to the test.
        const auto mime = [&] {
            auto *m = new QMimeData;
            if (!urls.isEmpty())
                m->setUrls(urls);
            if (!html.isEmpty())
                m->setHtml(html);
            m->setText(text);
            return m;
        };
        // Paste and drop must give the same result for every row, so both run against the same
        // expectations, each with a new editor.
        for (const bool drop : {false, true}) {
            InputBox box;
            box.resize(300, 60);
            box.setMarkup(QStringLiteral("x"));
            box.moveCursor(QTextCursor::End);
            QSignalSpy pasted(&box, &InputBox::pasteFiles);
            if (drop) {
                box.show();
                QVERIFY(QTest::qWaitForWindowExposed(&box));
                std::unique_ptr<QMimeData> data(mime());
                // A drop goes in at the point under the mouse, not at the cursor. This point is
                // far to the right of the single "x" in a box 300 wide, so the nearest text
                // position is the end. The widget has to be shown so that it is laid out.
                const QPoint at(280, 20);
                QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
                // In a scroll area the viewport receives drag events, not the widget itself. They
                // are sent in the order of a real drag, and an enter event that is not accepted
                // would mean that no drop ever follows.
                QApplication::sendEvent(box.viewport(), &enter);
                QVERIFY(enter.isAccepted());
                QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(box.viewport(), &move);
                QDropEvent event(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(box.viewport(), &event);
            } else {
                QApplication::clipboard()->setMimeData(mime());
                box.paste();
            }
            QCOMPARE(box.markup(), markup);
            QCOMPARE(pasted.size(), files.isEmpty() ? 0 : 1);
            if (!files.isEmpty())
                QCOMPARE(pasted.at(0).at(0).toStringList(), files);
            // Equal markup does not prove that formatting was left out, as markup() does not show
            // bold or links. The formats are therefore checked too, and the only images allowed
            // are standard emoji, so no picture from the pasted HTML gets in.
            for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next())
                for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
                    const QTextCharFormat f = it.fragment().charFormat();
                    QVERIFY(f.fontWeight() <= QFont::Normal && !f.isAnchor());
                    if (f.isImageFormat())
                        QVERIFY(f.toImageFormat().name().startsWith(QLatin1String("uemoji:")));
                }
        }
    }

    // Markdown alone would come in as formatted text with pictures named by
    // local paths; it is taken as the text it is.
    void pasteMarkdownOnly()
    {
        // No plain text is offered, so the editor has to take the markdown bytes themselves as
        // text. "![x](" differs from a custom emoji's "![e](" and must not become an image either.
        InputBox box;
        auto *mime = new QMimeData;
        const QByteArray source = "**bold** ![x](file:///etc/hostname)";
        mime->setData(QStringLiteral("text/markdown"), source);
        QApplication::clipboard()->setMimeData(mime);
        box.paste();
        QCOMPARE(box.markup(), QString::fromUtf8(source));
        QVERIFY(images(box).isEmpty());
    }

    // ------------------------------------------------------------ word before the cursor

    void wordBeforeCursor_data()
    {
        // The word is the run of letters that ends at the cursor. A digit or punctuation mark
        // right before the cursor gives none, an underscore or an image ends the run, and with a
        // letter after the cursor, or with a selection, the answer is empty.
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("position"); // -1: the end
        QTest::addColumn<int>("anchor");   // -1: no selection
        QTest::addColumn<QString>("word");
        QTest::newRow("after a Russian word") << QStringLiteral("скажи привет") << -1 << -1 << QStringLiteral("привет");
        QTest::newRow("inside a word") << QStringLiteral("привет") << 3 << -1 << QString();
        QTest::newRow("after a digit") << QStringLiteral("abc1") << -1 << -1 << QString();
        QTest::newRow("after an underscore") << QStringLiteral("a_b") << -1 << -1 << QStringLiteral("b");
        QTest::newRow("before a blank") << QStringLiteral("cat dog") << 3 << -1 << QStringLiteral("cat");
        QTest::newRow("with a selection") << QStringLiteral("привет") << 6 << 0 << QString();
        QTest::newRow("after an emoji image") << kGrin + QStringLiteral("smile") << -1 << -1 << QStringLiteral("smile");
        QTest::newRow("second paragraph") << QStringLiteral("one\nsmi") << -1 << -1 << QStringLiteral("smi");
        QTest::newRow("after punctuation") << QStringLiteral("ok!") << -1 << -1 << QString();
    }

    void wordBeforeCursor()
    {
        QFETCH(QString, content);
        QFETCH(int, position);
        QFETCH(int, anchor);
        QFETCH(QString, word);
        InputBox box;
        box.setMarkup(content);
        QTextCursor c = box.textCursor();
        // The anchor is placed first if there is one, and the position is then moved with the
        // anchor kept. A row with an anchor needs a real position, because -1 is turned into the
        // end only when there is no selection.
        c.setPosition(anchor >= 0 ? anchor : position >= 0 ? position : box.document()->characterCount() - 1);
        if (anchor >= 0)
            c.setPosition(position, QTextCursor::KeepAnchor);
        box.setTextCursor(c);
        QCOMPARE(box.wordBeforeCursor(), word);
    }

    void replaceBeforeCursor()
    {
        InputBox box;
        box.setMarkup(QStringLiteral("hi улыб"));
        box.moveCursor(QTextCursor::End);
        // The count is in characters of the document: the four of "улыб" are replaced by one
        // image, so the cursor lands at 4, after "hi " and the image. Removal and insertion are a
        // single undo step.
        box.replaceBeforeCursor(int(box.wordBeforeCursor().size()), kGrin);
        QCOMPARE(shape(box), QStringLiteral("hi |[s:%1]").arg(kGrin));
        QCOMPARE(box.textCursor().position(), 4);
        box.undo();
        QCOMPARE(box.markup(), QStringLiteral("hi улыб"));
    }

    // ------------------------------------------------------------ height

    void height()
    {
        // The window is much taller than the editor will ever be, so the layout does not limit it
        // and box->height() shows the editor's own rule.
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        InputBox *box = new InputBox;
        row->addWidget(box);
        window.resize(400, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int line = QFontMetrics(box->font()).lineSpacing();
        // The limit is eight lines plus 18. With a line spacing of 18 that is 162, and an empty
        // editor is at least 36.
        const int cap = 8 * line + 18;
        const auto doc = [box] { return int(box->document()->size().height()); };

        // Empty: one line of the document and its margins, at least L + 18.
        const int empty = box->height();
        QCOMPARE(empty, qMax(line + 18, doc() + 16));
        // As the height is never below doc() + 16, this also limits the document's own margins to
        // 6 pixels in all.
        QVERIFY(empty <= line + 22);
        QCOMPARE(box->sizeHint(), QSize(200, empty));

        int lines = 1;
        int previous = empty;
        // Each pass checks the current text and then adds a line, so the loop ends with the count
        // of the first text that no longer fits. Eight or more at the end therefore means seven
        // did fit: with a spacing of 18 they need at most 7 * 18 + 6 + 16 = 148 of 162.
        while (doc() + 16 <= cap) {
            QCOMPARE(box->height(), doc() + 16);
            QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QVERIFY(!box->verticalScrollBar()->isVisible());
            QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
            QTest::keyClicks(box, QStringLiteral("x"));
            ++lines;
            // Every added line must raise the height at once, without waiting for the event loop.
            // The one exception is the line that reaches the cap.
            QVERIFY(box->height() > previous || box->height() == cap);
            previous = box->height();
        }
        // Seven lines always fit; the cap holds from there on.
        QVERIFY2(lines >= 8, qPrintable(QString::number(lines)));
        for (int more = 0; more < 4; ++more) {
            QCOMPARE(box->height(), cap);
            QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
            QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
            QTest::keyClicks(box, QStringLiteral("x"));
        }
        // The policy changes immediately, but the bar itself appears once the layout has caught
        // up, so this is waited for.
        QTRY_VERIFY(box->verticalScrollBar()->isVisible());
        QVERIFY(box->verticalScrollBar()->maximum() > 0);
        // Shrinking must work as well as growing: the height and the hidden scroll bar both return
        // to the empty state in one go.
        box->clear();
        QCOMPARE(box->height(), empty);
        QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    // ------------------------------------------------------------ late pictures

    void lateCustomEmoji()
    {
        // Holding has to come before the insertion that starts the request; otherwise the picture
        // could arrive before the placeholder is looked at.
        service.hold("GET", QStringLiteral("/media/late.png"));
        InputBox box;
        box.resize(200, 50);
        const int side = QFontMetrics(box.font()).height() + 2;
        box.insertEmoji(QStringLiteral("42"), QStringLiteral("/media/late.png"));
        // Sticker 42 is seeded with square.png, so a held request for late.png shows that the
        // address passed in is the one fetched, not the sticker's.
        QTRY_COMPARE(service.held(), 1);
        const QImage placeholder
            = box.document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("emoji:42"))).value<QImage>();
        // The placeholder already has the final size, so the text does not shift when the picture
        // comes. It is transparent in the middle, so nothing shows until then.
        QCOMPARE(placeholder.deviceIndependentSize().toSize(), QSize(side, side));
        QCOMPARE(placeholder.pixelColor(placeholder.width() / 2, placeholder.height() / 2).alpha(), 0);
        QCOMPARE(images(box).size(), 1);
        QCOMPARE(images(box).at(0).width(), double(side));
        QVERIFY(inked(box.grab().toImage(), kOrange).isEmpty());
        QCOMPARE(box.markup(), QStringLiteral("![e](42)"));

        // The spy has to exist before the release, or the signal could be missed. It is searched
        // for this address, since other pictures may finish in the meantime.
        QSignalSpy ready(Images::get(), &Images::ready);
        service.release();
        QTRY_VERIFY(ready.contains(QVariantList{QStringLiteral("/media/late.png")}));
        const QRect star = inked(box.grab().toImage(), kOrange);
        QVERIFY(!star.isEmpty());
        // The picture fills the placeholder's square, no larger and no smaller.
        QVERIFY2(qAbs(star.width() - side) <= 1 && qAbs(star.height() - side) <= 1,
            qPrintable(QStringLiteral("%1x%2 for a side of %3").arg(star.width()).arg(star.height()).arg(side)));
        QCOMPARE(box.markup(), QStringLiteral("![e](42)"));
    }

    // A draft naming a sticker the resolver has not looked up yet shows its
    // picture once the sticker and its picture arrive.
    void lateSticker()
    {
        // The markup holds just an id, so two replies are needed in turn: the sticker with its
        // address, then the picture. The first grab runs before the event loop has had a chance to
        // deliver either.
        InputBox box;
        box.resize(200, 50);
        box.setMarkup(QStringLiteral("![e](77)"));
        QVERIFY(inked(box.grab().toImage(), kOrange).isEmpty());
        QTRY_VERIFY(!inked(box.grab().toImage(), kOrange).isEmpty());
        QCOMPARE(box.markup(), QStringLiteral("![e](77)"));
    }

    // ------------------------------------------------------------ screenshots

    void screenshots_data() { addThemeRows(); }

    void screenshots()
    {
        // The mode is set before composerSheet() is called, because the sheet copies the theme's
        // colours.
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        // The custom emoji's picture is loaded before the shot.
        QTRY_VERIFY(!Images::get()->image(QStringLiteral("/media/square.png")).isNull());
        QWidget pane;
        pane.setObjectName(QStringLiteral("pane"));
        pane.setAttribute(Qt::WA_StyledBackground);
        pane.setStyleSheet(composerSheet());
        auto *outer = new QVBoxLayout(&pane);
        outer->setContentsMargins(16, 16, 16, 16);
        auto *plate = new QFrame;
        plate->setObjectName(QStringLiteral("plate"));
        outer->addWidget(plate);
        auto *row = new QHBoxLayout(plate);
        row->setContentsMargins(6, 4, 6, 4);
        row->setSpacing(6);
        auto *box = new InputBox;
        row->addWidget(box, 1);
        pane.resize(520, 200);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // The style sheet has to reach the font before the text is loaded, as the sides of the
        // images come from it.
        box->ensurePolished();
        QCOMPARE(box->font().pixelSize(), 15);
        // The first paragraph has two lines, parted by U+2028, and holds both kinds of emoji
        // including a pair of equal ones. The second paragraph follows "\n" and appears just in
        // the screenshot.
        box->setMarkup(QStringLiteral("Привет! ") + kGrin + QStringLiteral(" Hello ![e](42) world ") + kThumb
            + QStringLiteral("\u2028вторая строка ") + kFamily + QStringLiteral(" 🇷🇺 ![e](7)![e](7)")
            + QStringLiteral("\nтретья ") + QStringLiteral("❤️"));
        QTRY_VERIFY(!inked(box->grab().toImage(), kOrange).isEmpty());
        // The editor grew when its text was set. Activating the layout brings the size hint up to
        // date at once, so the pane can be fitted to it before the shot.
        pane.layout()->activate();
        pane.resize(520, pane.sizeHint().height());
        QVERIFY(!shot(&pane, QStringLiteral("composer-") + mode).isEmpty());

        // Each emoji sits on the middle of its line: its picture's vertical
        // centre lies within two pixels of the middle of the lowercase letters.
        const QImage grabbed = box->viewport()->grab().toImage();
        const QFontMetrics fm(box->font());
        const QTextBlock first = box->document()->begin();
        for (QTextBlock::iterator it = first.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.charFormat().isImageFormat())
                continue;
            // The cursor rectangles before and after the image give its left and right edges,
            // provided both are on the same line. In a run of equal images just the first is
            // measured.
            QTextCursor c(box->document());
            c.setPosition(f.position());
            const QRect at = box->cursorRect(c);
            c.setPosition(f.position() + 1);
            const QRect after = box->cursorRect(c);
            // The text layout counts from the start of its block and the fragment from the start
            // of the document, hence the subtraction. The baseline is then moved from document to
            // viewport coordinates by taking off the scroll offset.
            const QTextLine line = first.layout()->lineForTextPosition(f.position() - first.position());
            const double baseline = box->document()->documentLayout()->blockBoundingRect(first).top() + line.y()
                + line.ascent() - box->verticalScrollBar()->value();
            QRect ink;
            // The corner lies in the padding and shows plain background. Any differing pixel
            // counts as ink, and the columns next to the edges are left out so that neighbouring
            // letters do not count.
            const QColor ground = grabbed.pixelColor(0, 0);
            for (int y = at.top(); y <= at.bottom(); ++y)
                for (int x = at.left() + 2; x < after.left() - 1; ++x)
                    if (grabbed.pixelColor(x, y) != ground)
                        ink |= QRect(x, y, 1, 1);
            QVERIFY(!ink.isEmpty());
            // With a baseline at 20 and an x-height of 8 the middle is 16. QRect::center rounds
            // down, so ink from 10 to 13 gives 11.5 here although its true centre is 12; the extra
            // half pixel in the limit allows for that.
            const double middle = baseline - fm.xHeight() / 2.0;
            QVERIFY2(qAbs(ink.center().y() + 0.5 - middle) <= 2.5,
                qPrintable(QStringLiteral("%1: ink %2..%3, x-height middle %4")
                               .arg(f.charFormat().toImageFormat().name())
                               .arg(ink.top())
                               .arg(ink.bottom())
                               .arg(middle)));
        }
    }

private:
    // insertions() uses the first entry, so the order matters. That pair contains 😀, which has an
    // image by itself, and so also checks that a joined sequence is left whole rather than
    // converted in part.
    static QStringList lacking()
    {
        // Not in the set: an unrelated joiner pair, an unassigned flag pair,
        // a mahjong tile and a pentagram that are no emoji.
        return {QStringLiteral("👍\u200D😀"), QStringLiteral("🇦🇦"), QStringLiteral("🀅"), QStringLiteral("⛤")};
    }
};

// The include after it brings in moc's output for the class, needed here because a Q_OBJECT class
// is defined in a source file and not in a header.
TARV_GUI_TEST_MAIN(InputBoxTest)
#include "test_inputbox.moc"
