// The editor as a widget: its height, the keys that send, paste and drop,
// and the word under the suggestion strip.
#include "chat/InputBox.h"

#include "chat/InlineEmoji.h"
#include "look/Emoji.h"
#include "look/Prefs.h"
#include "media/Images.h"
#include "media/Resolver.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

InputBox::InputBox(QWidget *parent)
    : QTextEdit(parent)
{
    setPlaceholderText(QStringLiteral("Сообщение"));
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    document()->setDocumentMargin(2);
    new InlineEmoji(document());
    connect(
        document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, &InputBox::fitHeight);
    // Announced before textChanged, whose handlers read what it marks.
    connect(document(), &QTextDocument::contentsChange, this, &InputBox::noteChange);
    connect(this, &QTextEdit::textChanged, this, &InputBox::convertTyped);
    connect(Images::get(), &Images::ready, this, &InputBox::imageReady);
    connect(Resolver::get(), &Resolver::resolved, this, &InputBox::stickersResolved);
    fitHeight();
}

InputBox::~InputBox() = default;

QSize InputBox::sizeHint() const { return QSize(200, height()); }

// Grows with the text from one line to eight, then scrolls.
void InputBox::fitHeight()
{
    const int line = QFontMetrics(font()).lineSpacing();
    const int doc = int(document()->size().height());
    const int maximum = 8 * line + 18;
    const int minimum = line + 18;
    const int wanted = doc + 16;
    setFixedHeight(qMin(maximum, qMax(minimum, wanted)));
    setVerticalScrollBarPolicy(maximum >= wanted ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

bool InputBox::isBlank() const
{
    // From the start until the first character that is not white space (an
    // emoji image is not): a draft is rarely blank for long.
    const QTextDocument *doc = document();
    const int end = doc->characterCount() - 1; // without the final paragraph end
    for (int i = 0; i < end; ++i) {
        if (!doc->characterAt(i).isSpace())
            return false;
    }
    return true;
}

QString InputBox::textBetween(int from, int to) const
{
    // Character by character: a cursor moved there would find its place on
    // the line, which lays out and shapes the line.
    const QTextDocument *doc = document();
    QString out;
    out.reserve(qMax(0, to - from));
    for (int p = from; p < to; ++p)
        out += doc->characterAt(p);
    return out;
}

QString InputBox::wordBeforeCursor() const
{
    const QTextCursor c = textCursor();
    if (c.hasSelection())
        return QString();
    const auto letter = [](QChar ch) {
        const char16_t u = ch.unicode();
        if (u < 0x80)
            return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
        return ch.isLetter();
    };
    const QTextBlock block = c.block();
    const int start = block.position();
    const int p = c.position();
    if (p < start + block.length() - 1 && letter(document()->characterAt(p)))
        return QString();
    // Read back piece by piece: a word is short, its paragraph may not be.
    constexpr int kPiece = 32;
    int from = p;
    for (;;) {
        const int piece = qMax(start, from - kPiece);
        const QString text = textBetween(piece, from);
        qsizetype k = text.size();
        while (k > 0 && letter(text.at(k - 1)))
            --k;
        if (k > 0 || piece == start) {
            from = piece + int(k);
            break;
        }
        from = piece;
    }
    return from == p ? QString() : textBetween(from, p);
}

void InputBox::replaceBeforeCursor(int n, const QString &seq)
{
    QTextCursor c = textCursor();
    c.clearSelection();
    // One undo step brings the word back.
    c.beginEditBlock();
    const int from = qMax(c.block().position(), c.position() - qMax(n, 0));
    c.setPosition(from, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    setTextCursor(c);
    insertStdEmoji(seq);
    c.endEditBlock();
}

void InputBox::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Read at every press, so a change in the settings holds at once.
        const bool enterSends = prefs::flag("enterSends", true);
        if (enterSends ? !(mods & Qt::ShiftModifier) : bool(mods & Qt::ControlModifier)) {
            event->accept();
            emit submit();
            return;
        }
        if (enterSends) {
            // Shift+Return: the standard line break inside the paragraph.
            QTextEdit::keyPressEvent(event);
            return;
        }
        event->accept();
        QTextCursor c = textCursor();
        c.insertText(QStringLiteral("\n"));
        setTextCursor(c);
        ensureCursorVisible();
        return;
    }
    if (key == Qt::Key_Escape) {
        event->accept();
        emit cancel();
        return;
    }
    if (!completesEmoji(event->text())) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    // A plain keystroke is no edit block of its own, and the conversion
    // could not join it; this one is, so one undo takes back the emoji typed.
    QTextCursor block = textCursor();
    block.beginEditBlock();
    QTextEdit::keyPressEvent(event);
    block.endEditBlock();
}

bool InputBox::completesEmoji(const QString &typed) const
{
    if (typed.isEmpty())
        return false;
    const int p = textCursor().selectionStart();
    const int reach = 32; // longer than any emoji sequence of the set
    QString probe = textBetween(qMax(document()->findBlock(p).position(), p - reach), p);
    const qsizetype typedFrom = probe.size();
    probe += typed;
    const QList<emoji::Spot> spots = emoji::substitute(probe);
    return std::any_of(
        spots.cbegin(), spots.cend(), [typedFrom](const emoji::Spot &s) { return s.pos + s.text.size() > typedFrom; });
}

bool InputBox::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasUrls() || source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

void InputBox::insertFromMimeData(const QMimeData *source)
{
    if (source->hasImage()) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        const QString path = image.isNull() ? QString() : savePasted(image);
        if (!path.isEmpty()) {
            emit pasteFiles({path});
            return;
        }
    }
    if (source->hasUrls()) {
        QStringList paths;
        for (const QUrl &url : source->urls())
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        if (!paths.isEmpty()) {
            emit pasteFiles(paths);
            return;
        }
    }
    QString text = source->text();
    if (!source->hasText()) {
        // With rich text refused the standard insertion would still take
        // Markdown as formatted text, images with local file names included;
        // its source is text like any other.
        const QLatin1String markdown("text/markdown");
        if (!source->hasFormat(markdown))
            return;
        text = QString::fromUtf8(source->data(markdown));
    }
    // An edit block even for one line of text, so that the emoji in it are
    // converted in the same undo step.
    QTextCursor c = textCursor();
    c.beginEditBlock();
    c.insertText(text);
    c.endEditBlock();
    setTextCursor(c);
    ensureCursorVisible();
}

namespace {

// The folder of this process that only the user can enter; it goes when
// the program ends.
QTemporaryDir &pasteFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tarv-paste-XXXXXX"));
    return folder;
}

} // namespace

bool InputBox::isPasted(const QString &path)
{
    const QTemporaryDir &folder = pasteFolder();
    return !path.isEmpty() && folder.isValid()
        && QFileInfo(path).absoluteDir().absolutePath() == QDir(folder.path()).absolutePath();
}

// The picture goes into the paste folder under a name nobody can guess in
// advance. The composer owns the file from here on and deletes it once it
// was uploaded or taken off the strip.
QString InputBox::savePasted(const QImage &image)
{
    QTemporaryDir &folder = pasteFolder();
    if (!folder.isValid())
        return QString();
    QTemporaryFile file(folder.filePath(QStringLiteral("paste-XXXXXX.png")));
    file.setAutoRemove(false);
    if (!file.open())
        return QString();
    if (!image.save(&file, "PNG")) {
        file.remove();
        return QString();
    }
    file.close();
    return file.fileName();
}
