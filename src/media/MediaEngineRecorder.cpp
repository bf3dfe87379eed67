/*
 * Defines the recorder interface's destructor outside the header, with default behaviour.
 */
#include "media/MediaEngineRecorder.h"

MediaEngineRecorder::~MediaEngineRecorder() = default;
