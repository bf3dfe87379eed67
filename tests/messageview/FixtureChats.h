#pragma once
// The chats and people of the message view's fixture (messageview.json,
// written by tests/service/fixtures/make_messageview.py).

#include <QString>

namespace fixture {

inline const QString kDirect = QStringLiteral("c-direct");
inline const QString kGroup = QStringLiteral("g-runs");
inline const QString kChannel = QStringLiteral("ch-news");
inline const QString kThread = QStringLiteral("c:ch-news:p-2");
inline const QString kLong = QStringLiteral("c-long");
inline const QString kEmpty = QStringLiteral("c-long-empty");
inline const QString kMedia = QStringLiteral("c-media");
inline const QString kAnna = QStringLiteral("u-anna");
inline const QString kBlocks = QStringLiteral("c-blocks");
inline const QString kTalk = QStringLiteral("ch-talk");
inline const QString kQuiet = QStringLiteral("ch-quiet");

} // namespace fixture
