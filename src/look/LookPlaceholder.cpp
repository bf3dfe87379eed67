// Placeholder so the look library has a source until its first class lands.
