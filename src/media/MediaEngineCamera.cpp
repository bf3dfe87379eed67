/*
 * Defines the camera interface's destructor outside the header, with default behaviour.
 */
#include "media/MediaEngineCamera.h"

MediaEngineCamera::~MediaEngineCamera() = default;
