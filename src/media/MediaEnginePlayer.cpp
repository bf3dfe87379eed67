/*
 * Defines the player interface's destructor outside the header, with default behaviour.
 */
#include "media/MediaEnginePlayer.h"

MediaEnginePlayer::~MediaEnginePlayer() = default;
