// Placeholder so the media library has a source until its first class lands.
