// The editor's document: emoji as image characters, their resources, and the
// conversion between the document and message-content text.
#include "chat/InputBox.h"

#include "chat/InlineEmoji.h"
#include "look/Emoji.h"
#include "media/Images.h"
#include "media/Resolver.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QUrl>

#include <climits>

namespace {

const QString kCustomPrefix = QStringLiteral("emoji:");
const QString kStdPrefix = QStringLiteral("uemoji:");

// The resource name of a standard emoji: its UTF-8 bytes in lower-case hex,
// so that the name gives the exact sequence back, variation selectors and all.
QString stdEmojiName(const QString &seq) { return kStdPrefix + QString::fromLatin1(seq.toUtf8().toHex()); }

int customSide(const QFont &font) { return QFontMetrics(font).height() + 2; }

int stdSide(const QFont &font) { return qRound(emoji::side(font)); }

QTextImageFormat imageFormat(const QString &name, int side)
{
    QTextImageFormat f;
    f.setName(name);
    f.setWidth(side);
    f.setHeight(side);
    f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    return f;
}

// The picture scaled once, smoothly, into a square of the drawn size in
// device pixels (centred when it is not square), so that painting never
// scales a 64 px emoji or a large sticker again.
QImage fitted(const QImage &picture, int side, qreal dpr)
{
    const int px = qMax(1, qRound(side * dpr));
    QImage square(px, px, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    if (!picture.isNull()) {
        const QImage scaled = picture.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter p(&square);
        p.drawImage((px - scaled.width()) / 2, (px - scaled.height()) / 2, scaled);
    }
    square.setDevicePixelRatio(dpr);
    return square;
}

void addImage(QTextDocument *doc, const QString &name, const QImage &image)
{
    doc->addResource(QTextDocument::ImageResource, QUrl(name), image);
    // What paints the emoji keeps the picture by name, without a lookup by
    // URL for each emoji painted.
    if (auto *painter = dynamic_cast<InlineEmoji *>(doc->documentLayout()->handlerForObject(QTextFormat::ImageObject)))
        painter->put(name, image);
}

bool hasImage(QTextDocument *doc, const QString &name)
{
    return doc->resource(QTextDocument::ImageResource, QUrl(name)).isValid();
}

// An image character whose text is longer than the character: its place in
// its paragraph and the length of its text.
struct Wide {
    int at = 0;
    int size = 0;
};

// The message-content text of one paragraph, kept on it and mended by each
// edit inside it (InputBox::noteChange).
class KeptMarkup : public QTextBlockUserData {
public:
    QString text;
    int length = 0;   // the paragraph's length when it was made, as a check
    QList<Wide> wide; // in paragraph order

    // Where the text of the paragraph's character at `at` begins in `text`.
    qsizetype offset(int at) const
    {
        qsizetype out = at;
        for (const Wide &w : wide) {
            if (w.at >= at)
                break;
            out += w.size - 1;
        }
        return out;
    }
};

// The message-content text of an image character of the format, or the
// character itself when the format names no emoji.
QString imageText(const QTextCharFormat &format, QChar character)
{
    if (format.isImageFormat()) {
        const QString name = format.toImageFormat().name();
        if (name.startsWith(kCustomPrefix))
            return QStringLiteral("![e](") + name.mid(kCustomPrefix.size()) + u')';
        if (name.startsWith(kStdPrefix))
            return QString::fromUtf8(QByteArray::fromHex(name.mid(kStdPrefix.size()).toLatin1()));
    }
    return QString(character);
}

// The message-content text of the part of a paragraph from document
// position `from` up to `to` (the whole paragraph by default); `wide`, when
// given, gets the paragraph's image characters whose text is longer.
QString blockMarkup(const QTextBlock &b, int from = 0, int to = INT_MAX, QList<Wide> *wide = nullptr)
{
    QString out;
    for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (!f.isValid())
            continue;
        const int start = qMax(from, f.position());
        const int count = qMin(to, f.position() + f.length()) - start;
        if (count <= 0)
            continue;
        const QTextCharFormat format = f.charFormat();
        if (format.isImageFormat()) {
            const QString one = imageText(format, QChar::ObjectReplacementCharacter);
            if (wide && one.size() != 1) {
                for (int i = 0; i < count; ++i)
                    wide->append(Wide{start - b.position() + i, int(one.size())});
            }
            out += count == 1 ? one : one.repeated(count);
            continue;
        }
        out += count == f.length() ? f.text() : f.text().mid(start - f.position(), count);
    }
    return out;
}

// blockMarkup of a few characters, looked up one by one: a paragraph's
// fragments are walked from its start, a character is found directly.
QString spanMarkup(QTextDocument *doc, int from, int to, int blockStart, QList<Wide> *wide)
{
    QString out;
    QTextCursor at(doc);
    for (int p = from; p < to; ++p) {
        const QChar ch = doc->characterAt(p);
        if (ch != QChar::ObjectReplacementCharacter) {
            out += ch;
            continue;
        }
        at.setPosition(p + 1); // the format of the character before
        const QString one = imageText(at.charFormat(), ch);
        if (one.size() != 1)
            wide->append(Wide{p - blockStart, int(one.size())});
        out += one;
    }
    return out;
}

// The most characters an edit may bring for its text to be mended in
// place; after a longer one (a paste) its paragraph's text is made anew.
constexpr int kMendReach = 64;

const QRegularExpression &tokenExpression()
{
    static const QRegularExpression re(QStringLiteral("!\\[e\\]\\(([^)]*)\\)"));
    return re;
}

} // namespace

void InputBox::insertEmoji(const QString &id, const QString &url)
{
    placeCustom(id, url);
    setFocus();
}

void InputBox::placeCustom(const QString &id, const QString &url)
{
    custom.insert(id, url);
    const int side = customSide(font());
    const QImage picture = url.isEmpty() ? QImage() : Images::get()->image(url);
    const QString name = kCustomPrefix + id;
    // A picture still loading is a transparent square of the final size;
    // imageReady() puts the picture in its place.
    addImage(document(), name, fitted(picture, side, devicePixelRatioF()));
    QTextCursor c = textCursor();
    c.insertImage(imageFormat(name, side));
    setTextCursor(c);
}

void InputBox::insertStdEmoji(const QString &seq)
{
    const QImage picture = emoji::image(seq);
    QTextCursor c = textCursor();
    if (picture.isNull()) {
        c.insertText(seq);
    } else {
        const int side = stdSide(font());
        const QString name = stdEmojiName(seq);
        addImage(document(), name, fitted(picture, side, devicePixelRatioF()));
        c.insertImage(imageFormat(name, side));
    }
    setTextCursor(c);
    setFocus();
}

void InputBox::convertTyped()
{
    // A change with steps to redo is an undo: converting now would empty
    // the redo stack. Edits always join their conversion, so an undo only
    // brings back emoji as text where they never were images.
    if (converting)
        return;
    if (document()->availableRedoSteps() > 0) {
        dirtyAll = true; // the next conversion looks at everything
        return;
    }
    converting = true;

    struct Hit {
        int pos;
        QString seq;
    };
    QList<Hit> hits;
    QTextDocument *doc = document();
    // Only text the change touched can hold new emoji: the rest was looked
    // through after the edit that brought it in. Fragments are looked
    // through whole, as before, so an emoji typed next to older text is
    // found with it.
    const int from = dirtyAll ? 0 : dirtyFrom;
    const int to = dirtyAll ? doc->characterCount() : dirtyTo;
    dirtyAll = false;
    dirtyFrom = 0;
    dirtyTo = -1;
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid())
                continue;
            const int at = f.position();
            if (at > to)
                break; // the rest of the paragraph lies after the change
            if (at + f.length() < from || f.charFormat().isImageFormat())
                continue;
            QString text = f.text();
            for (const emoji::Spot &s : emoji::substitute(text))
                hits.append(Hit{at + s.pos, s.text});
        }
    }

    if (!hits.isEmpty()) {
        const QTextCursor keep = textCursor();
        const int side = stdSide(font());
        const qreal dpr = devicePixelRatioF();
        QTextCursor c(doc);
        // The conversion belongs to the typing or paste that brought the
        // emoji in: one undo takes both back, and redo brings the image, not
        // text that would be converted again (emptying the redo stack).
        c.joinPreviousEditBlock();
        for (auto h = hits.crbegin(); h != hits.crend(); ++h) {
            const QString name = stdEmojiName(h->seq);
            if (!hasImage(doc, name))
                addImage(doc, name, fitted(emoji::image(h->seq), side, dpr));
            c.setPosition(h->pos);
            c.setPosition(h->pos + int(h->seq.size()), QTextCursor::KeepAnchor);
            c.insertImage(imageFormat(name, side));
        }
        c.endEditBlock();
        setTextCursor(keep);
    }
    converting = false;
}

QString InputBox::markup() const
{
    const QTextDocument *doc = document();
    if (madeFor == doc->characterCount())
        return madeMarkup;
    QString out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b != doc->begin())
            out += u'\n';
        auto *kept = dynamic_cast<KeptMarkup *>(b.userData());
        if (!kept || kept->length != b.length()) {
            kept = new KeptMarkup;
            kept->text = blockMarkup(b, 0, INT_MAX, &kept->wide);
            kept->length = b.length();
            QTextBlock(b).setUserData(kept); // drops the old one
        }
        out += kept->text;
    }
    madeMarkup = out;
    madeFor = doc->characterCount();
    return out;
}

QMimeData *InputBox::createMimeDataFromSelection() const
{
    // The selection as message-content text: emoji as their characters (a
    // custom one as its token), where the standard copy has a stand-in
    // character for every image.
    const QTextCursor c = textCursor();
    const int from = c.selectionStart();
    const int to = c.selectionEnd();
    QString text;
    const QTextDocument *doc = document();
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        if (b.position() > from)
            text += u'\n';
        text += blockMarkup(b, from, to);
    }
    auto *data = new QMimeData;
    data->setText(text);
    return data;
}

void InputBox::noteChange(int position, int removed, int added)
{
    QTextDocument *doc = document();
    madeFor = -1;
    madeMarkup.clear();
    const int end = position + added;
    const bool mended = mendMarkup(position, removed, added);
    for (QTextBlock b = doc->findBlock(position); b.isValid() && b.position() <= end; b = b.next()) {
        if (!mended)
            QTextBlock(b).setUserData(nullptr);
        // Announced before the layout: the paragraphs about to be laid out
        // keep their shaped text, which Qt would otherwise throw away after
        // laying them out and shape again for every paint of a line and
        // every placing of the cursor on one.
        b.layout()->setCacheEnabled(true);
    }
    if (converting)
        return; // its own edits bring no text to look through
    if (dirtyFrom <= dirtyTo) {
        dirtyAll = true; // two edits before one conversion: rare, look at all
        return;
    }
    dirtyFrom = position;
    dirtyTo = end;
}

bool InputBox::mendMarkup(int position, int removed, int added)
{
    QTextDocument *doc = document();
    const QTextBlock b = doc->findBlock(position);
    auto *kept = dynamic_cast<KeptMarkup *>(b.userData());
    // Only an edit that stayed inside one paragraph: one that joined or
    // split paragraphs leaves a length that does not add up.
    if (!kept || added > kMendReach || kept->length - removed + added != b.length()
        || position + added >= b.position() + b.length())
        return false;
    const int at = position - b.position();
    const qsizetype from = kept->offset(at);
    const qsizetype to = kept->offset(at + removed);
    QList<Wide> brought;
    const QString text = spanMarkup(doc, position, position + added, b.position(), &brought);
    // The image characters the edit took away go, those after it move.
    qsizetype first = 0;
    while (first < kept->wide.size() && kept->wide.at(first).at < at)
        ++first;
    qsizetype last = first;
    while (last < kept->wide.size() && kept->wide.at(last).at < at + removed)
        ++last;
    for (qsizetype i = last; i < kept->wide.size(); ++i)
        kept->wide[i].at += added - removed;
    kept->wide.remove(first, last - first);
    for (qsizetype i = 0; i < brought.size(); ++i)
        kept->wide.insert(first + i, brought.at(i));
    kept->text.replace(from, to - from, text);
    kept->length = b.length();
    return true;
}

void InputBox::setMarkup(const QString &markup)
{
    clear();
    QTextDocument *doc = document();
    // Loaded text is where editing starts, not a step to undo; the whole load
    // is one edit, so the emoji are converted once at its end.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    QTextCursor c(doc);
    c.beginEditBlock();
    qsizetype last = 0;
    QRegularExpressionMatchIterator matches = tokenExpression().globalMatch(markup);
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        c.insertText(markup.mid(last, m.capturedStart() - last));
        setTextCursor(c);
        const QString id = m.captured(1);
        placeCustom(id, Resolver::get()->sticker(id));
        c = textCursor();
        last = m.capturedEnd();
    }
    c.insertText(markup.mid(last));
    setTextCursor(c);
    c.endEditBlock();
    doc->setUndoRedoEnabled(undo);
}

void InputBox::imageReady(const QString &url)
{
    if (url.isEmpty())
        return;
    bool ours = false;
    bool changed = false;
    const int side = customSide(font());
    for (auto it = custom.cbegin(); it != custom.cend(); ++it) {
        if (it.value() != url)
            continue;
        ours = true;
        const QImage picture = Images::get()->image(url);
        if (picture.isNull())
            continue;
        addImage(document(), kCustomPrefix + it.key(), fitted(picture, side, devicePixelRatioF()));
        changed = true;
    }
    if (changed)
        document()->markContentsDirty(0, document()->characterCount());
    if (ours)
        viewport()->update();
}

// A custom emoji loaded before the resolver knew its sticker has no URL yet;
// once the resolver has it, the picture is fetched and shown like any other.
void InputBox::stickersResolved()
{
    QStringList urls;
    for (auto it = custom.begin(); it != custom.end(); ++it) {
        if (!it.value().isEmpty())
            continue;
        const QString url = Resolver::get()->sticker(it.key());
        if (url.isEmpty())
            continue;
        it.value() = url;
        urls.append(url);
    }
    urls.removeDuplicates();
    for (const QString &url : std::as_const(urls))
        if (!Images::get()->image(url).isNull())
            imageReady(url);
}
