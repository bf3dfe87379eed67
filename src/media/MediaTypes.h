#pragma once
// The states and errors the media back end reports. Their names and values
// are Qt Multimedia's, so the engine on it passes them through unchanged,
// but the program above the engine does not link Qt Multimedia: the engine
// is loaded when something is first played or recorded.

#include <QObject>

class MediaPlayback {
    Q_GADGET
public:
    enum PlaybackState { StoppedState, PlayingState, PausedState };
    Q_ENUM(PlaybackState)
    enum MediaStatus {
        NoMedia,
        LoadingMedia,
        LoadedMedia,
        StalledMedia,
        BufferingMedia,
        BufferedMedia,
        EndOfMedia,
        InvalidMedia
    };
    Q_ENUM(MediaStatus)
    enum Error { NoError, ResourceError, FormatError, NetworkError, AccessDeniedError };
    Q_ENUM(Error)
    enum Loops { Infinite = -1, Once = 1 };
};

class MediaRecording {
    Q_GADGET
public:
    enum RecorderState { StoppedState, RecordingState, PausedState };
    Q_ENUM(RecorderState)
    enum Error { NoError, ResourceError, FormatError, OutOfSpaceError, LocationNotWritable };
    Q_ENUM(Error)
};
