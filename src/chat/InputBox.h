#pragma once
// The message editor of the composer, also the story viewer's comment field.
// Emoji are inline images, not font glyphs: each standard emoji of the
// built-in set and each custom emoji is one image character of the document,
// painted from a document resource shared by all its occurrences. markup()
// turns the document into message-content text ("![e](id)" for a custom
// emoji, the sequence itself for a standard one) and setMarkup() loads such
// text back; emoji typed or pasted as text become images at once.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextEdit>

class QMimeData;

class InputBox : public QTextEdit {
    Q_OBJECT
public:
    explicit InputBox(QWidget *parent = nullptr);
    ~InputBox() override;

    // The message-content text of the document, untrimmed. Each paragraph's
    // text is kept and mended by every edit inside it, so a keystroke
    // converts only what it brought, however long its paragraph; the whole
    // text is made once per change, however often it is asked for.
    QString markup() const;
    // Replaces the document by message-content text.
    void setMarkup(const QString &markup);

    // Inserts the custom emoji at the cursor (a transparent square until the
    // picture of url is loaded) and takes the focus.
    void insertEmoji(const QString &id, const QString &url);
    // Inserts a standard emoji at the cursor, as plain text when the built-in
    // set has no image for it, and takes the focus.
    void insertStdEmoji(const QString &seq);
    // Turns every known emoji present as text into its image, in one undo
    // step together with the edit that brought it in. Runs on every change,
    // over the text the change touched (all text after an edit it skipped).
    void convertTyped();

    // The run of letters that ends at the cursor; "" inside a word, after a
    // digit or underscore, or with a selection.
    QString wordBeforeCursor() const;
    // Replaces the n characters before the cursor by the standard emoji.
    void replaceBeforeCursor(int n, const QString &seq);
    // Nothing but white space (an emoji image counts as content).
    bool isBlank() const;

    QSize sizeHint() const override;

    // The path names a picture this program wrote for a paste.
    static bool isPasted(const QString &path);

signals:
    void submit();
    void cancel();
    void pasteFiles(const QStringList &paths);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // The selection as text with its emoji as characters.
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // insertEmoji without taking the focus: loading a draft leaves the focus
    // where it is.
    void placeCustom(const QString &id, const QString &url);
    void fitHeight();
    // Whether typing the text at the cursor makes an emoji of it, alone or
    // with what stands before it (the keycap sign after a digit).
    bool completesEmoji(const QString &typed) const;
    // The text of the document between two positions of one paragraph.
    QString textBetween(int from, int to) const;
    void imageReady(const QString &url);
    void stickersResolved();
    // Writes a pasted picture into the program's private paste folder; the
    // path, or "" when it could not be written.
    static QString savePasted(const QImage &image);

    // Custom emoji id -> picture URL; entries stay for the editor's life.
    QHash<QString, QString> custom;
    // Set while convertTyped runs, so its own edits do not start it again.
    bool converting = false;
    // The document changed from `position` on: `removed` characters gave way
    // to `added`. Mends the kept text of the paragraph it touched, or
    // forgets that of the paragraphs it joined or split, and widens the
    // span convertTyped looks at.
    void noteChange(int position, int removed, int added);
    // Puts the edit into the kept text of its paragraph; false when it was
    // not inside one paragraph with a kept text, or too long to mend.
    bool mendMarkup(int position, int removed, int added);
    // The last markup() and the document's character count it was made
    // for; -1 after any change.
    mutable QString madeMarkup;
    mutable int madeFor = -1;
    int dirtyFrom = 0; // the span changed since convertTyped last ran, in
    int dirtyTo = -1;  // positions of the document as it is; empty when from > to
    bool dirtyAll = true;
};
