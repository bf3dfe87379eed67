#pragma once
// Reading a chat list reply. A long list (an account with thousands of
// chats answers with megabytes) is read on worker threads, in parts: the
// array's text is cut between its elements and each part is parsed on its
// own, so that neither the JSON nor the chats hold the GUI thread.

#include "model/ChatVector.h"
#include "model/Models.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QList>
#include <QString>

namespace chatsparse {

// Bodies from this size on are read off the GUI thread.
constexpr qsizetype kParallelBytes = 256 * 1024;
// About the length of text one run of elements holds: its JSON document
// then stays well under glibc's 128 KiB mapping threshold.
constexpr qsizetype kRunBytes = 32 * 1024;
// A list still arriving this long after its first bytes is read while it
// arrives. One that comes faster is read at its end: on a fast link the
// early readers only take the processor from the window being built,
// and the whole list is not read any sooner.
constexpr int kStreamAfterMs = 40;

struct Parsed {
    bool ok = false; // the body was a chat list (an array, or one as "data")
    ChatVector chats;
};

// The chats of a list, skipping entries without a usable id.
QList<Chat> chats(const QJsonArray &list, const QString &myId);

// Cuts the text of one top-level JSON array into at most `parts` runs of
// whole elements (without the brackets; commas between elements kept), and
// with counts, the number of elements in each run. False when the text is
// no array whose strings and brackets balance: the caller then reads it
// whole and lets the JSON parser judge it.
bool split(QByteArrayView body, int parts, QList<QByteArrayView> *runs, QList<qsizetype> *counts = nullptr);

// The whole body read as a chat list, in `parts` parts on the global
// thread pool (the calling thread takes part); the result equals reading
// it whole: a fault anywhere fails it all.
Parsed parse(const QByteArray &body, const QString &myId, int parts);

// Appends the count elements of one run of a JSON array's elements (the
// text between two cuts, without brackets) to into, each chat made in its
// own place there (a reader thread's work, not the GUI thread's), skipping
// elements without a usable id. False when the run is no JSON elements,
// exactly count of them; into holds nothing of it then.
bool readRun(QByteArrayView run, const QString &myId, ChatVector *into, qsizetype count);

// Hands the memory the parts' JSON used back to the system. The allocator
// keeps freed pages in each worker thread's arena for good otherwise:
// megabytes the chats do not need. Takes a while; not on the GUI thread.
void releaseFreed();

} // namespace chatsparse
