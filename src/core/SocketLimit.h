#pragma once
// The bound on what one WebSocket message from outside may make the process
// hold. Qt gathers a whole message, and a whole frame before that, up to
// 2 GiB each, before anything looks at it; with this bound it refuses a
// longer frame as soon as its header says so and a longer message as soon
// as its frames pass the bound, and closes the connection (code 1009).

#include <QWebSocket>

inline void limitIncoming(QWebSocket &socket, quint64 bytes)
{
    socket.setMaxAllowedIncomingFrameSize(bytes);
    socket.setMaxAllowedIncomingMessageSize(bytes);
}
